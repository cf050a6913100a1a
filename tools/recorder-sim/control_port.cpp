// The simulator's control port: logins, preset names, day masks, recording indexes, device
// information, output toggles, stream switches and PTZ commands.
#include <cmath>
#include <cstdio>

#include "tools/recorder-sim/fault_writer.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "tools/recorder-sim/sim_session.h"
#include "viewer/protocol/control_header.h"
#include "viewer/protocol/replies.h"

namespace dvr::sim {

namespace {

// The largest request the simulator frames; viewer requests are a few dozen bytes.
constexpr uint32_t kMaxRequest = 4096;

// What the viewer puts on the wire for a configured text: its first 8 bytes, up to a zero.
std::string AsSent(const std::string& text) {
  // Truncates before cutting at the first zero byte, as the wire field does. A name longer than
  // the field compares by its prefix only. When there is no zero byte, find gives npos and substr
  // keeps the whole cut.
  std::string cut = text.substr(0, LoginRequest::kFieldSize);
  return cut.substr(0, cut.find('\0'));
}

std::string DefaultCameraName(int camera) {
  char text[32];
  // "%02d" pads to two digits: camera 3 gives "Camera 03", and camera 123 gives "Camera 123".
  std::snprintf(text, sizeof text, "Camera %02d", camera);
  return text;
}

}  // namespace

// Loops over requests: reads the fixed header, then the body by the header's length. It counts the
// type, builds the replies, and sends each through the FaultWriter. loggedIn is per connection.
void RecorderSimulator::ServeControl(Session& session, FaultWriter& out) {
  bool loggedIn = false;
  std::vector<uint8_t> message;
  for (;;) {
    uint8_t head[kControlHeaderSize];
    if (session.socket.ReceiveExact(head) != SocketStatus::Ok) return;
    auto header = ControlMessageHeader::Load(head);
    // The length counts the header itself, so anything below the header size cannot frame a
    // request. The upper bound keeps a bad length from sizing the buffer.
    if (header->length < kControlHeaderSize || header->length > kMaxRequest) {
      Log("control: message length " + std::to_string(header->length) + " closes the connection");
      return;
    }
    // The message keeps the header in front, so each Parse sees the request exactly as framed on
    // the wire.
    message.assign(head, head + kControlHeaderSize);
    message.resize(header->length);
    if (header->length > kControlHeaderSize &&
        session.socket.ReceiveExact(std::span(message.data() + kControlHeaderSize, header->length - kControlHeaderSize)) !=
            SocketStatus::Ok)
      return;
    {
      std::lock_guard lock(lock_);
      // Counted before the login check, so ignored and unanswered messages are counted too. A
      // uint8_t type always indexes the 256 entries.
      ++controlMessages_[header->type];
    }

    std::vector<Bytes> replies;
    const uint8_t type = header->type;
    if (type == MSG_LOGIN) {
      auto login = LoginRequest::Parse(message);
      bool accepted = false;
      // The client id must match before any user is tried. Any configured user whose sent name and
      // password match is accepted.
      if (login && login->clientId == options_.clientId) {
        for (const SimUser& u : options_.users)
          if (AsSent(u.name) == login->user && AsSent(u.password) == login->password) accepted = true;
      }
      LoginReply reply;
      if (accepted) {
        // The grid side is ceil(sqrt(cameras)): 5 cameras give sqrt 2.236, so a side of 3 and 9
        // slots.
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(options_.cameras))));
        reply.rows = reply.cols = static_cast<uint8_t>(side);
        reply.result = LoginReply::kAccepted;
        for (int n = 1; n <= side * side; ++n) {
          auto named = options_.cameraNames.find(n);
          // Slots past the camera count get empty names, and configured names replace "Camera NN".
          // With 5 cameras, slots 6 to 9 are empty.
          reply.cameraNames.push_back(n > options_.cameras ? std::string()
                                      : named != options_.cameraNames.end() ? named->second
                                                                            : DefaultCameraName(n));
        }
        // Set only when the grid has empty slots: 5 cameras give (1 << 5) - 1 = 0x1F. Shifting a
        // 64-bit one keeps 32 cameras defined. A full grid keeps LoginReply's default mask.
        if (options_.cameras < side * side)
          reply.channelMask = static_cast<uint32_t>((uint64_t(1) << options_.cameras) - 1);
        replies.push_back(reply.Encode());
        // One preset-names reply per camera follows the login reply, with zero-based channel
        // numbers.
        for (int channel = 0; channel < options_.cameras; ++channel) {
          PresetNamesReply presets;
          presets.channel = static_cast<uint16_t>(channel);
          for (int i = 0; i < kPresetsPerChannel; ++i) presets.names[i] = "Preset " + std::to_string(i + 1);
          replies.push_back(presets.Encode());
        }
        // Appends plan.after unrequested replies that cycle through a refused login, an empty day
        // mask and a default device info. For example, after = 4 sends refused, mask, info,
        // refused.
        if (const FaultPlan plan = FaultFor(SimPort::Control); plan.kind == Fault::StrayReplies) {
          const LoginReply refused;
          const DeviceInfoReply info;
          for (int i = 0; i < plan.after; ++i) {
            const int kind = i % 3;
            replies.push_back(kind == 0 ? refused.Encode() : kind == 1 ? DayMaskReply{}.Encode() : info.Encode());
          }
        }
        // Only an accepted login sets this, and a later refused login on the same connection
        // leaves it set.
        loggedIn = true;
        ++loginsAccepted_;
        Log("login accepted: " + login->user);
      } else {
        replies.push_back(reply.Encode());
        ++loginsRefused_;
        Log(login ? "login refused: " + login->user + " (client id " + std::to_string(login->clientId) + ")"
                  : std::string("login refused: malformed request"));
      }
    } else if (type == MSG_PROBE) {
      // never answered
    } else if (!loggedIn) {
      // Anything but a login or probe before a login gets no reply, and the connection stays open.
      Log("control: message type " + std::to_string(type) + " before a login ignored");
    } else if (type == MSG_PTZ) {
      // A PTZ command that does not parse is dropped without a log line.
      if (auto ptz = PtzCommand::Parse(message)) {
        {
          std::lock_guard lock(lock_);
          ptz_.push_back(*ptz);
        }
        Log("ptz code " + std::to_string(ptz->code) + " channel " + std::to_string(ptz->channel) + " speed " +
            std::to_string(ptz->speed));
      }
    } else if (type == MSG_RECORDING_INDEX) {
      auto request = RecordingIndexRequest::Parse(message);
      // A request that does not parse, or whose day text does not parse, gets no reply.
      auto day = request ? ParseDayText(request->dayText) : std::nullopt;
      if (day) {
        // The block echoes the requested camera. Index gives no entries for an unconfigured store
        // or a camera outside 1 to 99.
        RecordingIndexBlock block{request->camera, store_.Index(request->camera, *day)};
        replies.push_back(RecordingIndexReply::EncodeBlock(block));
        Log("recording index camera " + std::to_string(request->camera) + " day " + request->dayText + ": " +
            std::to_string(block.entries.size()) + " recordings");
      } else {
        Log("recording index request with a bad day text ignored");
      }
    } else if (type == MSG_DAY_MASK) {
      auto request = DayMaskRequest::Parse(message);
      // Unlike the recording index, a bad day-mask request is dropped without a log line.
      auto day = request ? ParseDayText(request->dateText) : std::nullopt;
      if (day) {
        replies.push_back(DayMaskReply{store_.DayMasks(*day)}.Encode());
        Log("day masks for " + request->dateText);
      }
    } else if (type == MSG_SWITCH_TO_MAIN || type == MSG_SWITCH_TO_SUB) {
      if (auto request = StreamSwitchRequest::Parse(message)) {
        int switched = 0;
        {
          std::lock_guard lock(lock_);
          // Every stream session with that id is switched. The walk runs under lock_ because
          // accept threads add and reap sessions.
          for (auto& s : sessions_)
            if (s->port == SimPort::Stream && s->streamId == request->streamId) {
              s->wantMain = request->toMain;
              ++switched;
            }
        }
        Log(std::string("stream ") + std::to_string(request->streamId) + (request->toMain ? " to main" : " to sub") +
            (switched ? "" : " (no such stream)"));
      }
    } else if (type == MSG_OUTPUT_TOGGLE) {
      if (auto request = OutputToggleRequest::Parse(message)) {
        if (request->output < options_.outputs) {
          uint32_t now;
          {
            std::lock_guard lock(lock_);
            uint32_t& state = outputStates_[request->output];
            // Toggles the output: a nonzero state becomes 0, and a zero state takes param. With
            // param 5 it goes 0 → 5 → 0; with param 0 it stays 0.
            state = state ? 0 : request->param;
            now = state;
          }
          Log("output " + std::to_string(request->output) + " -> " + std::to_string(now));
        } else {
          Log("output " + std::to_string(request->output) + " does not exist");
        }
      }
    } else if (type == MSG_DEVICE_INFO) {
      DeviceInfoReply info;
      info.outputCount = static_cast<uint32_t>(options_.outputs);
      for (int i = 0; i < options_.outputs; ++i) info.outputNames.push_back("Output " + std::to_string(i + 1));
      // OutputStates takes lock_ itself, so it is called here without holding it.
      info.outputStates = OutputStates();
      replies.push_back(info.Encode());
    }

    for (const Bytes& reply : replies) {
      // Control replies carry a 4-byte length at offset 4, which the absurd-length fault
      // overwrites.
      switch (out.SendUnit(reply, 4, 4)) {
        case FaultWriter::Outcome::Sent: break;
        case FaultWriter::Outcome::Close: return;
        // Stops answering requests and only drains input until the connection closes.
        case FaultWriter::Outcome::Stall: return StallUntilClosed(session);
      }
    }
    // Flushes after each request's replies, so coalesced bytes do not wait for the next request.
    if (!out.Flush()) return;
  }
}

}  // namespace dvr::sim
