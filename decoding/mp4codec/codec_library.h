// The in-house MPEG-4 codec library's interface: the codec list, open, decode and close.
//
// The list is process-wide, built by RegisterAllCodecs (once per process for the decoders). Each context is
// used by one thread at a time; the list itself is guarded, so opens on different threads do
// not race.
#pragma once

#include <cstdint>
#include <span>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/aligned_alloc.h"
#include "decoding/mp4codec/codec_types.h"

namespace dvr {

// Appends the record at the end of the codec list (taking it out first if it is listed).
void RegisterCodec(CodecRecord* record);

// Afterwards the list holds exactly the library's built-in records, encoder first. Returns 0.
int RegisterAllCodecs();

// The first listed record that can encode or decode and has the context's codec id: opened
// with a zeroed private state of its size. 0, or kCodecNotFound, kCodecNoMemory or the init's
// negative code; on failure the context is left as it was.
int OpenCodec(CodecContext* context);

// The record's decode result (0 picture written, > 0 headers only, < 0 failure), or
// kCodecCannotDecode when the context has no codec that decodes. *used receives the bytes
// consumed.
int DecodeVideo(CodecContext* context, CodecPicture* picture, int* used, const std::uint8_t* data, int size);

// Closes the codec and frees its private state; a context without codec is left alone. 0.
int CloseCodec(CodecContext* context);

// The first listed record (the head of the list), for inspection.
const CodecRecord* FirstRegisteredCodec();

// The records RegisterAllCodecs lists, in order (encoder, then decoder, once they exist).
std::span<CodecRecord* const> BuiltInCodecRecords();

}  // namespace dvr
