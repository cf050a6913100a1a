/*
 * Turns the simulator's command-line words into SimulatorOptions and maps fault kinds to and from
 * their command-line names. ParseCommandLine walks the arguments as option and value pairs, checks
 * numbers through ParseInt and fault kinds through FaultFromName, and stops at the first error, at
 * --help, or at the end of the list. Options are only handed back when every argument was
 * accepted. FaultName gives the reverse of FaultFromName for each kind, and HelpText returns the
 * fixed help string.
 */
#include "tools/recorder-sim/simulator_options.h"

#include <cerrno>
#include <cstdlib>

namespace dvr::sim {

namespace {

// Returned as it stands by HelpText; the command-line test checks that every option name appears
// in it, so an option added to ParseCommandLine needs a line here too.
const std::string kHelp = R"(recorder-sim: a recorder on three TCP ports, for tests and the demo.

Usage: recorder-sim [options]

Options:
  --port P              control port P (default 9000); the stream port is P + 1 and the file
                        port P + 2. 0 picks three free consecutive ports and prints them.
  --bind ADDRESS        address to listen on (default 127.0.0.1).
  --user NAME:PASSWORD  a user that may log in; repeatable (default: admin:admin).
                        Names and passwords are compared as the viewer sends them: the first
                        8 bytes of their UTF-8 form.
  --cameras N           number of cameras, 1 to 36 (default 4).
  --camera-name N:TEXT  name of camera N (UTF-8, at most 36 bytes; default "Camera NN").
  --outputs N           number of switchable outputs, 0 to 16 (default 4).
  --live FILE           the recording that every camera streams on the stream port, looped.
                        Without it the stream port closes every connection after the request.
  --store DIR           the recorder's recordings folder, read for the file port, the
                        recording indexes and the day masks. A recorder path
                        X:\dvr_media\video\yy-mm-dd\camera NN\yy-mm-dd-HH-MM-SS-NN.dvr
                        is the file DIR/X/dvr_media/video/yy-mm-dd/camera NN/yy-mm-dd-HH-MM-SS-NN.dvr.
  --client-id N         the client identification value expected in LoginRequest, decimal or
                        0x-hexadecimal (default the viewer's, 0x5644).
  --pace realtime|fast  live streams follow the record times (default) or go out as fast
                        as the client reads.
  --fault PORT:KIND[:AFTER]
                        misbehave on PORT (control, stream, file or all); AFTER messages or
                        records go out normally first (default 3). Repeatable. KIND is one of:
                          split            every write goes out one byte at a time
                          coalesce         many messages or records in one write
                          close-mid-record half of a message or record, then close
                          absurd-length    a length field of about 2 GB (streams go on after it)
                          time-restart     the live stream time starts again at 0 (stream port)
                          refuse           reset every connection as soon as it is accepted
                          stall            send nothing more, keep the connection open
                          break-every      AFTER milliseconds into each connection, half a message
                                           or record, then close
                          bad-head         a camera's first stream connection closes after AFTER
                                           records, every later one gets a head of 0 x 0 pictures
                          slow-head        the stream or file head one byte every AFTER ms
                          stray-replies    after an accepted login, AFTER replies that answer no
                                           request (refused logins, day masks, device
                                           information, in turn; control port)
  --help                this text.

Exit codes: 0 stopped by SIGINT or SIGTERM; 1 the ports cannot be listened on; 2 a wrong option.

Choices where the protocol leaves the recorder's side open:
  Control port
  - A LoginRequest whose client identification value is not the expected one, or whose user
    and password match no --user, gets a LoginReply with result 0 (refused), 0 rows, 0 cols.
  - An accepted login gets rows = cols = the smallest n with n x n >= cameras, the names of
    the n x n cameras (empty past the last one), and, when cameras < n x n, the byte 2 and a
    channel mask with bits 0 .. cameras - 1 set. Then one PresetNamesReply per camera
    (param = camera - 1, names "Preset 1" .. "Preset 16").
  - Every request but a login waits for an accepted login on the same connection; before
    that it is ignored. ConnectionProbe is never answered.
  - PTZ commands are logged ("ptz code C channel N speed S") and not answered.
  - OutputToggleRequest {param, output}: output numbers count from 0; the output's state
    flips between 0 and param; nothing is answered (DeviceInfoReply shows the states).
    An output number of --outputs or above is logged and ignored.
  - DeviceInfoReply: output count, names "Output N" and the 16 output states.
  - DayMaskReply: the masks of the month before, the month of and the month after the date
    in the request (not the simulator's own clock); a day is set when any camera folder of
    that day on any drive holds a .dvr file.
  - RecordingIndexReply: one block per request (param = camera) listing that day's files of
    the camera on every drive, in start-time order; span kind 0; length = the file's
    duration field / 1000 s; a drive letter goes before the first entry of each run on a
    drive other than C. A day without files gives a block of only its header.
  - A message whose length is below 8 or above 4096 closes the connection.
  Stream port
  - Reads the 12-byte StreamRequest; a channel outside 1 .. cameras closes the connection.
  - Sends the live recording's head with a stream id of its own per connection (byte 3 is
    kept from the file), then its records, looped; times continue across loops.
  - FORMAT_TAG_V2: times in 10-ms units; the recording's video goes out as the sub stream
    (type 2); after a StreamSwitchRequest to the main stream (on any control connection,
    naming this connection's stream id) the same pictures also go out as type 0 from the
    next key frame on, until a switch back to the sub stream. A recording kept in the live
    shape (sub-stream records of type 2 beside type 0) is replayed as it stands: its type 2
    records are the sub stream, its type 0 records the main stream, sent only after a switch
    to it from the next main key frame on. Audio: six 512-byte blocks in one record (time of
    the first block).
  - Other tags: times in milliseconds, video records as stored, audio six blocks per record.
  File port
  - Reads the 76-byte RemoteFileRequest. Only paths of the recorder-path shape above are
    served (no other folder can be reached); another path, or a file that is missing or not
    a recording, closes the connection without sending anything.
  - Sends the file's head, then its records (no index) from the last key record whose time is
    at or before the requested offset (from the first record when none is), to the end, as
    fast as the client reads; then closes. Kind 2 (CIF) is served like kind 0.
)";

// Accepts only a whole number within [min, max]. On any failure it returns false and leaves out
// untouched. For example, "0x10" with range 0..65535 gives 16, and "70000" fails the range check.
bool ParseInt(const std::string& text, long min, long max, long& out) {
  // strtol on "" leaves end at the terminating '\0' and returns 0, so without this an empty value
  // would pass as a valid 0.
  if (text.empty()) return false;
  // strtol sets errno only on overflow and never clears it, so a value left over from an earlier
  // call would otherwise fail a good number.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets strtol take decimal "12", hexadecimal "0x1F" and octal "017" (which is 15). It
  // also skips leading whitespace.
  long v = std::strtol(text.c_str(), &end, 0);
  // Checking that *end is '\0' refuses trailing text such as "12abc"; an overflow reported through
  // errno is refused before the range test.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

const std::string& HelpText() { return kHelp; }

// The map is built once, on the first call. "none" is accepted although the help does not list it,
// so "--fault stream:none" gives that port a plan of kind None. Any name not in the map gives
// nullopt.
std::optional<Fault> FaultFromName(const std::string& name) {
  static const std::map<std::string, Fault> names = {
      {"split", Fault::SplitBytes},         {"coalesce", Fault::Coalesce}, {"close-mid-record", Fault::CloseMidRecord},
      {"absurd-length", Fault::AbsurdLength}, {"time-restart", Fault::TimeRestart}, {"refuse", Fault::Refuse},
      {"stall", Fault::Stall},              {"break-every", Fault::BreakEvery}, {"bad-head", Fault::BadHead},
      {"slow-head", Fault::SlowHead},       {"stray-replies", Fault::StrayReplies}, {"none", Fault::None}};
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The strings match the keys of FaultFromName's table, so FaultFromName(FaultName(k)) returns k
// for each listed kind. The final return is reached only by a value outside the enumerators.
const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "none";
    case Fault::SplitBytes: return "split";
    case Fault::Coalesce: return "coalesce";
    case Fault::CloseMidRecord: return "close-mid-record";
    case Fault::AbsurdLength: return "absurd-length";
    case Fault::TimeRestart: return "time-restart";
    case Fault::Refuse: return "refuse";
    case Fault::Stall: return "stall";
    case Fault::BreakEvery: return "break-every";
    case Fault::BadHead: return "bad-head";
    case Fault::SlowHead: return "slow-head";
    case Fault::StrayReplies: return "stray-replies";
  }
  return "none";
}

// The default port here is 9000, while a SimulatorOptions built in code keeps 0, which picks free
// ports. A repeated option replaces the earlier value, except --user, which appends; --camera-name
// and --fault replace only the entry for their camera or port.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine result;
  SimulatorOptions o;
  o.port = 9000;
  // Every error path goes through this lambda, so result.options stays empty whenever error is
  // set, and a caller can test options alone.
  auto fail = [&](const std::string& why) {
    result.error = why;
    result.options.reset();
    return result;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Returns at once, so words after --help are not checked and options stays empty; errors in
    // words before it have already returned.
    if (a == "--help" || a == "-h") {
      result.help = true;
      return result;
    }
    // Every other word must be followed by exactly one value. An unknown option given as the last
    // word is therefore reported as needing a value, not as unknown.
    if (i + 1 >= args.size()) return fail("option " + a + " needs a value (see --help)");
    // The next word is taken as the value whatever it is, so "--bind --port" sets the bind address
    // to "--port".
    const std::string& v = args[++i];
    long n = 0;
    if (a == "--port") {
      // The upper bound 65533 keeps P + 2, the file port, within uint16_t: 65533 + 2 = 65535.
      if (!ParseInt(v, 0, 65533, n)) return fail("--port takes 0 to 65533");
      o.port = static_cast<uint16_t>(n);
    } else if (a == "--bind") {
      o.bindAddress = v;
    } else if (a == "--user") {
      auto colon = v.find(':');
      // Splits at the first colon only, so a password may contain colons. An empty name (colon at
      // 0) is refused, but an empty password is kept: "c:" gives the name "c" and the password "".
      if (colon == std::string::npos || colon == 0) return fail("--user takes NAME:PASSWORD");
      o.users.push_back({v.substr(0, colon), v.substr(colon + 1)});
    } else if (a == "--cameras") {
      if (!ParseInt(v, 1, 36, n)) return fail("--cameras takes 1 to 36");
      o.cameras = static_cast<int>(n);
    } else if (a == "--camera-name") {
      auto colon = v.find(':');
      // The camera number is checked against 1..36, not against --cameras, which may come later on
      // the line. The text after the colon is stored as given, even when empty.
      if (colon == std::string::npos || !ParseInt(v.substr(0, colon), 1, 36, n))
        return fail("--camera-name takes N:TEXT with N from 1 to 36");
      o.cameraNames[static_cast<int>(n)] = v.substr(colon + 1);
    } else if (a == "--outputs") {
      if (!ParseInt(v, 0, 16, n)) return fail("--outputs takes 0 to 16");
      o.outputs = static_cast<int>(n);
    } else if (a == "--client-id") {
      auto id = ParseClientId(v);
      if (!id) return fail("--client-id takes 0 to 65535");
      o.clientId = *id;
    } else if (a == "--live") {
      o.live = v;
    } else if (a == "--store") {
      o.store = v;
    } else if (a == "--pace") {
      if (v == "realtime") o.pacing = Pacing::RealTime;
      else if (v == "fast") o.pacing = Pacing::Fast;
      else return fail("--pace takes realtime or fast");
    } else if (a == "--fault") {
      // For example, "all:stall:7" splits into port "all", kind "stall" and after "7";
      // "stream:split" leaves after empty.
      auto c1 = v.find(':');
      if (c1 == std::string::npos) return fail("--fault takes PORT:KIND[:AFTER]");
      std::string port = v.substr(0, c1), rest = v.substr(c1 + 1), after;
      auto c2 = rest.find(':');
      if (c2 != std::string::npos) {
        after = rest.substr(c2 + 1);
        rest = rest.substr(0, c2);
      }
      auto kind = FaultFromName(rest);
      if (!kind) return fail("unknown fault kind " + rest + " (see --help)");
      // An AFTER left out keeps 3, the same default FaultPlan itself has.
      FaultPlan plan{*kind, 3};
      if (!after.empty()) {
        // The lower bound 0 means a negative AFTER can only be set in code, not on the command
        // line.
        if (!ParseInt(after, 0, 1000000, n)) return fail("--fault AFTER takes 0 to 1000000");
        plan.after = static_cast<int>(n);
      }
      std::vector<SimPort> ports;
      if (port == "control") ports = {SimPort::Control};
      else if (port == "stream") ports = {SimPort::Stream};
      else if (port == "file") ports = {SimPort::File};
      else if (port == "all") ports = {SimPort::Control, SimPort::Stream, SimPort::File};
      else return fail("--fault PORT is control, stream, file or all");
      // Each named port gets its own copy of the plan, and a later --fault for the same port
      // replaces it. So "stream:split" followed by "all:stall:7" leaves the stream port with
      // Stall.
      for (SimPort p : ports) o.faults[p] = plan;
    } else {
      return fail("unknown option " + a + " (see --help)");
    }
  }
  // options is set only here, after every word was accepted.
  result.options = std::move(o);
  return result;
}

}  // namespace dvr::sim
