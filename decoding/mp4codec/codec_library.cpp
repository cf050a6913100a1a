/*
 * Keeps the process-wide singly linked list of codec records behind one mutex and runs a record's
 * hooks on a caller's context. RegisterAllCodecs rebuilds the list from the built-in records.
 * OpenCodec finds a record by id, gives it a zeroed, 64-byte-aligned private state and runs its
 * init, restoring the context on any failure. DecodeVideo and CloseCodec then call that record's
 * decode and close hooks.
 */
#include "decoding/mp4codec/codec_library.h"

#include <cstring>
#include <mutex>

namespace dvr {
namespace {

std::mutex g_listMutex;
CodecRecord* g_head = nullptr;

// Walks the links by address, so the head and inner records are removed the same way; an unlisted
// record leaves the list unchanged.
void Unlink(CodecRecord* record) {
  for (CodecRecord** link = &g_head; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

void Append(CodecRecord* record) {
  // Unlinking first keeps a record listed once; clearing next while it is still linked would cut
  // off the records after it.
  Unlink(record);
  record->next = nullptr;
  CodecRecord** link = &g_head;
  while (*link) link = &(*link)->next;
  *link = record;
}

CodecRecord* Find(std::int32_t codecId) {
  std::lock_guard lock(g_listMutex);
  for (CodecRecord* r = g_head; r; r = r->next)
    if ((r->encode || r->decode) && r->codecId == codecId) return r;
  return nullptr;
}

}  // namespace

void RegisterCodec(CodecRecord* record) {
  if (!record) return;
  std::lock_guard lock(g_listMutex);
  Append(record);
}

int RegisterAllCodecs() {
  std::lock_guard lock(g_listMutex);
  // Forgets earlier registrations without touching their next fields; Append resets each built-in
  // record's link.
  g_head = nullptr;
  for (CodecRecord* record : BuiltInCodecRecords()) Append(record);
  return 0;
}

const CodecRecord* FirstRegisteredCodec() {
  std::lock_guard lock(g_listMutex);
  return g_head;
}

int OpenCodec(CodecContext* context) {
  CodecRecord* record = Find(context->codecId);
  if (!record) return kCodecNotFound;
  // A snapshot, so a failed allocation or init hands the caller back the context it passed in.
  const CodecContext before = *context;
  context->codec = record;
  context->frameNumber = 0;
  context->privData = nullptr;
  if (record->privDataSize > 0) {
    const auto size = static_cast<std::size_t>(record->privDataSize);
    void* state = AlignedAlloc(size, 64);
    if (!state) {
      *context = before;
      context->codec = nullptr;
      context->privData = nullptr;
      return kCodecNoMemory;
    }
    std::memset(state, 0, size);
    context->privData = state;
  }
  const int result = record->init ? record->init(context) : 0;
  if (result < 0) {
    AlignedFree(context->privData);
    *context = before;
    context->codec = nullptr;
    context->privData = nullptr;
    return result;
  }
  return kCodecOk;
}

int DecodeVideo(CodecContext* context, CodecPicture* picture, int* used, const std::uint8_t* data, int size) {
  if (!context->codec || !context->codec->decode) return kCodecCannotDecode;
  const int result = context->codec->decode(context, picture, used, data, size);
  // Floating-point code may follow the SIMD routines.
  CurrentDspTable().ResetMmxState();
  return result;
}

int CloseCodec(CodecContext* context) {
  if (!context->codec) return 0;
  if (context->codec->close) context->codec->close(context);
  // AlignedFree ignores null, so codecs without private state close the same way.
  AlignedFree(context->privData);
  context->privData = nullptr;
  context->codec = nullptr;
  return 0;
}

}  // namespace dvr
