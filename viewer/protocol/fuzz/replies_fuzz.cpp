// Every parser of a recorder's control-port replies (and of the viewer's requests, which the
// recorder simulator reads) over the same hostile bytes. A reply that parses is encoded again where
// the type has an encoder, and that encoding parses too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "viewer/protocol/replies.h"
#include "viewer/protocol/requests.h"

namespace {

template <typename Reply>
void ParseAndEncode(std::span<const std::uint8_t> message) {
  if (auto reply = Reply::Parse(message)) {
    const auto bytes = reply->Encode();
    if (!Reply::Parse(bytes)) std::abort();  // our own encoding of a parsed reply must parse
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> message(data, size);
  ParseAndEncode<dvr::LoginReply>(message);
  ParseAndEncode<dvr::PresetNamesReply>(message);
  ParseAndEncode<dvr::DayMaskReply>(message);
  ParseAndEncode<dvr::DeviceInfoReply>(message);
  if (auto index = dvr::RecordingIndexReply::Parse(message)) {
    for (const auto& block : index->blocks) dvr::RecordingIndexReply::EncodeBlock(block);
  }
  dvr::LoginRequest::Parse(message);
  dvr::PtzCommand::Parse(message);
  dvr::RecordingIndexRequest::Parse(message);
  dvr::DayMaskRequest::Parse(message);
  dvr::StreamSwitchRequest::Parse(message);
  dvr::OutputToggleRequest::Parse(message);
  dvr::StreamRequest::Parse(message);
  dvr::RemoteFileRequest::Parse(message);
  return 0;
}
