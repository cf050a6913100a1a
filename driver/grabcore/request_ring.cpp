/*
 * A fixed ring of record pointers: Append fills at tail and Take empties at head, both wrapping
 * modulo capacity, and count tells full from empty.
 */
#include "driver/grabcore/request_ring.h"

namespace grabcore {

bool RequestRing::Append(CaptureRequest* record) {
  if (Full()) return false;
  slots[tail] = record;
  tail = (tail + 1) % capacity;
  ++count;
  return true;
}

CaptureRequest* RequestRing::Take() {
  if (count == 0) return nullptr;
  CaptureRequest* record = slots[head];
  slots[head] = nullptr;
  head = (head + 1) % capacity;
  --count;
  return record;
}

}  // namespace grabcore
