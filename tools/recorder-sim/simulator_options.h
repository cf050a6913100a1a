// What a simulated recorder is set up with: its ports, users, cameras, the recording it streams
// live, the folder of its stored recordings, and the faults it shows on demand. The program's
// command line and the tests that start a simulator in-process fill the same structure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "viewer/protocol/client_id.h"

namespace dvr::sim {

enum class SimPort { Control, Stream, File };

enum class Fault {
  None,
  SplitBytes,      // every write goes out one byte at a time
  Coalesce,        // many messages or records go out in one write
  CloseMidRecord,  // after `after` messages, half of the next one, then the connection closes
  AbsurdLength,    // the message after `after` carries a length of about 2 GB (records go on after it)
  TimeRestart,     // stream port: after `after` records the stream time starts again at 0
  Refuse,          // every connection is reset as soon as it is accepted
  Stall,           // after `after` messages nothing more is sent; the connection stays open (on the
                   // stream port `after` -1 keeps even the head back)
  BreakEvery,      // `after` milliseconds into each connection, half a message or record, then close
  BadHead,         // stream port: a camera's first connection closes after `after` records, every
                   // later one gets a head of 0 x 0 pictures (a recorder that refuses reconnects)
  SlowHead,        // stream and file ports: the head goes out one byte every `after` milliseconds
  StrayReplies,    // control port: after an accepted login, `after` replies that answer nothing
                   // (refused logins, day masks, device information, in turn)
};

struct FaultPlan {
  Fault kind = Fault::None;
  int after = 3;  // messages (control port) or records (stream and file ports) sent normally first
};

struct SimUser {
  std::string name;
  std::string password;
};

enum class Pacing { RealTime, Fast };

struct SimulatorOptions {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 0;  // control port P; P + 1 and P + 2 follow; 0 = three free ports chosen
  std::vector<SimUser> users;  // empty: one user admin:admin
  int cameras = 4;             // 1..36
  std::map<int, std::string> cameraNames;  // camera number (1-based) -> name; default "Camera NN"
  int outputs = 4;             // 0..16
  uint16_t clientId = kDefaultClientId;
  std::filesystem::path live;   // recording streamed by every camera, looped
  std::filesystem::path store;  // the recorder's recordings folder: <store>/<drive>/dvr_media/video/...
  Pacing pacing = Pacing::RealTime;
  std::map<SimPort, FaultPlan> faults;
  // Where the simulator reports what it was asked (logins, PTZ commands, output toggles, ...).
  std::function<void(const std::string&)> log;
};

// The command line's result: options to run with, help to print, or an error to report.
struct ParsedCommandLine {
  std::optional<SimulatorOptions> options;
  bool help = false;
  std::string error;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
const std::string& HelpText();

std::optional<Fault> FaultFromName(const std::string& name);
const char* FaultName(Fault fault);

}  // namespace dvr::sim
