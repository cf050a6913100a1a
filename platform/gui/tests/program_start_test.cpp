// The programs as a new user first meets them: --help, a start without a display, wrong options.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
  // The exit status of the run, or 128 plus the signal number when a signal killed the program.
  int exit_code = -1;
  std::string out;  // standard output
  std::string all;  // standard output, then standard error
};

// Runs `program args` under `environment` (a prefix for env), standard error apart.
ProgramRun RunProgram(const std::string& environment, const std::string& program, const std::string& args) {
  // Standard error goes to a temporary file so standard output can be read alone through popen.
  // The error text is appended after it once the program has ended.
  char error_path[] = "/tmp/program-start-XXXXXX";
  const int fd = ::mkstemp(error_path);
  ::close(fd);
  // The environment string is pasted unquoted after env, so parts like -u NAME and NAME=value
  // become env's own arguments. Only the program path is quoted here, so callers quote the paths
  // inside args themselves.
  const std::string command =
      "env " + environment + " '" + program + "' " + args + " 2>'" + error_path + "' </dev/null";
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  // Reads standard output until the program closes it. A failed popen leaves out empty.
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pipe ? ::pclose(pipe) : -1;
  // pclose returns a wait status, which is decoded into the exit code or into 128 plus the signal.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.all = run.out;
  if (FILE* f = std::fopen(error_path, "r")) {
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) run.all.append(buffer, n);
    std::fclose(f);
  }
  std::remove(error_path);
  return run;
}

// No window system at all: X asked for, none there.
constexpr const char* kNoDisplay = "-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb";

// Counts newline characters: one complete line gives 1, and text without any newline gives 0.
int Lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Each program must print its usage and exit with 0 even without any window system.
TEST(ProgramStart, HelpPrintsTheUsageWithoutADisplay) {
  const struct {
    const char* name;
    const char* program;
    const char* first;  // how the usage starts
  } programs[] = {
      {"Telvista", TELVISTA_PROGRAM, "usage: Telvista "},       {"Rewindor", REWINDOR_PROGRAM, "usage: Rewindor "},
      {"Remuxor", REMUXOR_PROGRAM, "usage: Remuxor "},          {"Deployor", DEPLOYOR_PROGRAM, "usage: Deployor "},
      {"Startwarden", STARTWARDEN_PROGRAM, "usage: Startwarden "}, {"dvrtool", DVRTOOL_PROGRAM, "usage: dvrtool "},
      {"recorder-sim", RECORDER_SIM_PROGRAM, "recorder-sim: a recorder"},
      {"grabcore-sim", GRABCORE_SIM_PROGRAM, "usage: grabcore-sim "},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    const ProgramRun run = RunProgram(kNoDisplay, p.program, "--help");
    EXPECT_EQ(run.exit_code, 0) << run.all;
    // rfind starting at position 0 returns 0 only when the combined output begins with the
    // expected text.
    EXPECT_EQ(run.all.rfind(p.first, 0), 0u) << run.all;
    EXPECT_NE(run.all.find("xit code"), std::string::npos) << run.all;  // "Exit codes" or "exit code"
  }
}

TEST(ProgramStart, WindowProgramsWithoutADisplaySayItInOneLine) {
  const struct {
    const char* name;
    const char* program;
  } programs[] = {{"Telvista", TELVISTA_PROGRAM}, {"Rewindor", REWINDOR_PROGRAM}, {"Deployor", DEPLOYOR_PROGRAM}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    // XDG_CONFIG_HOME points at a folder that does not exist, so no saved settings of the user can
    // change how the program starts.
    const ProgramRun run = RunProgram(std::string(kNoDisplay) + " XDG_CONFIG_HOME=/nonexistent", p.program, "");
    // 1 is the value of kExitNoDisplay.
    EXPECT_EQ(run.exit_code, 1) << run.all;
    EXPECT_EQ(run.all.rfind(std::string(p.name) + ": cannot open the display: ", 0), 0u) << run.all;
    // Exactly one newline in all of the output means no window-system message appeared beside the
    // program's own line.
    EXPECT_EQ(Lines(run.all), 1) << run.all;
  }
}

// No sound card: the program's own message, and none of the sound library's lines.
TEST(ProgramStart, WithoutASoundCardOnlyTheProgramsOwnMessage) {
  char folder[] = "/tmp/program-start-sound-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string base = folder;
  // A recording is made first with the tool's make command so that the player has a valid file to
  // open.
  ASSERT_EQ(RunProgram("", DVRTOOL_PROGRAM, "make v2-mpeg4-320x240 '" + base + "/cam.dvr'").exit_code, 0);
  // The offscreen platform lets the window program start without a display, and the audio device
  // name makes opening sound fail.
  const ProgramRun run = RunProgram("QT_QPA_PLATFORM=offscreen DVR_AUDIO_DEVICE=nosuchcard XDG_CONFIG_HOME='" + base +
                                        "' XDG_DATA_HOME='" + base + "' XDG_RUNTIME_DIR='" + base + "'",
                                    REWINDOR_PROGRAM,
                                    "--no-associate --renderer painter --timeout 60 --screenshot '" + base +
                                        "/shot.png' '" + base + "/cam.dvr'");
  // The folder is removed before the checks, so a failing expectation does not leave it behind.
  std::system(("rm -rf '" + base + "'").c_str());
  EXPECT_EQ(run.exit_code, 0) << run.all;
  EXPECT_NE(run.all.find("Rewindor: Wave Out Open failed ("), std::string::npos) << run.all;
  EXPECT_EQ(run.all.find("ALSA lib"), std::string::npos) << run.all;
}

// Files that are no recording, or cannot be opened: Rewindor's message names the file once and
// says what is wrong. (Without a picture to save, --screenshot ends the program with the message.)
TEST(ProgramStart, RewindorSaysWhatIsWrongWithAFile) {
  char folder[] = "/tmp/program-start-files-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string base = folder;
  const auto sh = [](const std::string& command) { return std::system(command.c_str()); };
  // Three files that are not recordings are made: random bytes, a one-frame image written by
  // FFMPEG_PROGRAM, and a remuxed copy of a real recording renamed to .dvr. The fourth name is
  // never created.
  ASSERT_EQ(sh("head -c 30000 /dev/urandom > '" + base + "/random.dvr'"), 0);
  ASSERT_EQ(sh(std::string(FFMPEG_PROGRAM) + " -v error -f lavfi -i testsrc=size=640x480 -frames:v 1 -f image2 '" +
               base + "/picture.dvr'"),
            0);
  ASSERT_EQ(RunProgram("", DVRTOOL_PROGRAM, "make v2-mpeg4-320x240 '" + base + "/cam.dvr'").exit_code, 0);
  // The remux run's exit code is not checked here. The move that follows fails the test when no
  // cam.mkv was produced.
  RunProgram("-u DVR_BACKUP_SOCKET XDG_RUNTIME_DIR='" + base + "'", REMUXOR_PROGRAM, "'" + base + "/cam.dvr'");
  ASSERT_EQ(sh("mv '" + base + "/cam.mkv' '" + base + "/video.dvr'"), 0);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"random.dvr", "not a recording: its head gives a picture size of "},
      {"picture.dvr", "not a recording: its head gives a picture size of "},  // a PNG
      {"video.dvr", "not a recording: its head gives a picture size of "},    // a Matroska file
      {"missing.dvr", "cannot open file: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = base + "/" + c.name;
    const ProgramRun run = RunProgram("QT_QPA_PLATFORM=offscreen DVR_AUDIO_DEVICE=null XDG_CONFIG_HOME='" + base +
                                          "' XDG_DATA_HOME='" + base + "'",
                                      REWINDOR_PROGRAM,
                                      "--no-associate --renderer painter --timeout 2 --screenshot '" + base +
                                          "/shot.png' '" + path + "'");
    // The expected text is '(' and the full path, then the fixed start of the reason. The picture
    // size that follows differs by file and is not matched.
    EXPECT_NE(run.all.find("(" + path + " cannot be played: " + c.reason), std::string::npos) << run.all;
    // find and rfind give the same position only when the path occurs once, since the check before
    // has already shown that it occurs.
    EXPECT_EQ(run.all.find(path), run.all.rfind(path)) << run.all;  // named once
  }
  sh("rm -rf '" + base + "'");
}

TEST(ProgramStart, StartwardenByHandPrintsItsUsage) {
  // NOTIFY_SOCKET is removed so the program runs as if started outside a service.
  const ProgramRun run = RunProgram("-u NOTIFY_SOCKET", STARTWARDEN_PROGRAM, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.all.rfind("usage: Startwarden [-i | -d]\n", 0), 0u) << run.all;
}

TEST(ProgramStart, GrabcoreSimRefusesOptionsOutOfRange) {
  // A negative count, zero, trailing junk, one above a million, an unknown or empty standard, and
  // a size with an extra part or a zero width must each end with code 2. Each must also put the
  // usage at the very start of the output.
  for (const char* args : {"--fields -1", "--fields 0", "--fields 5x", "--fields 1000001", "--standard 99",
                           "--standard 0", "--standard x", "--size 352x288x", "--size 0x288"}) {
    SCOPED_TRACE(args);
    const ProgramRun run = RunProgram("", GRABCORE_SIM_PROGRAM, args);
    EXPECT_EQ(run.exit_code, 2) << run.all;
    EXPECT_EQ(run.all.rfind("usage: grabcore-sim ", 0), 0u) << run.all;
  }
}

}  // namespace
