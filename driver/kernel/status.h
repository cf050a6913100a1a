/*
 * Defines the NTSTATUS codes that the simulated kernel and the drivers return. It also defines
 * NtSuccess, which treats a code as success when it is not negative. Codes starting with 0xC are
 * cast to NTSTATUS, so as the signed Windows status type they are negative and count as failures.
 */
#pragma once
// Status codes the driver and the layer report, with the values the recording engine sees.
#include "driver/kernel/types.h"

namespace kernel {

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_PENDING = 0x00000103;
constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = static_cast<NTSTATUS>(0xC0000016);
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS STATUS_DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS STATUS_BIOS_FAILED_TO_CONNECT_INTERRUPT = static_cast<NTSTATUS>(0xC000016E);
constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = static_cast<NTSTATUS>(0xC0000182);

// Informational codes such as STATUS_PENDING and STATUS_TIMEOUT also pass this check, so callers
// must test for them separately.
constexpr bool NtSuccess(NTSTATUS status) { return status >= 0; }

}  // namespace kernel
