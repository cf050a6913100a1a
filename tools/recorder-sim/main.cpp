// recorder-sim: a simulated recorder for the demo and for manual tests of the viewer.
// Runs until interrupted (SIGINT or SIGTERM).
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/recorder-sim/recorder_simulator.h"

namespace {

// Written only by the signal handler; a volatile sig_atomic_t is what a handler may set.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace dvr::sim;
  std::vector<std::string> args(argv + 1, argv + argc);
  ParsedCommandLine parsed = ParseCommandLine(args);
  if (parsed.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "recorder-sim: %s\n", parsed.error.c_str());
    // Exit codes: 2 for a bad command line, 1 when the ports cannot be opened, 0 after help or a
    // clean stop.
    return 2;
  }
  SimulatorOptions options = std::move(*parsed.options);
  options.log = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  RecorderSimulator simulator(std::move(options));
  dvr::SocketStatus status = simulator.Start();
  if (status != dvr::SocketStatus::Ok) {
    std::fprintf(stderr, "recorder-sim: cannot listen on the three ports (%s)\n", dvr::SocketStatusText(status));
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // The main thread polls the flag every 100 ms; Stop then joins every simulator thread.
  while (!g_stop) {
    struct timespec t = {0, 100 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
  simulator.Stop();
  return 0;
}
