#pragma once
// The bus-address view of memory: what the chip's DMA engine reaches through page tables.
// Pool blocks and locked user pages have frames here; a DMA access to a frame nobody owns is a
// fault the tests see, so a stale or wrong page-table entry never goes unnoticed.
#include <vector>

#include "driver/kernel/types.h"

namespace kernel {

// The bus address of a byte of pool or of a locked buffer; 0 for memory the layer does not know.
PhysicalAddress GetPhysicalAddress(const void* address);

// Bus-master access, as the simulated chip performs it. False (and a recorded fault) when any
// byte falls outside owned memory; nothing is transferred then.
bool DmaWrite(PhysicalAddress address, const void* data, std::size_t bytes);
bool DmaRead(PhysicalAddress address, void* data, std::size_t bytes);
// The same read for a look that is not a transfer: false, and no fault, when not all owned.
bool DmaReadIfOwned(PhysicalAddress address, void* data, std::size_t bytes);

}  // namespace kernel
