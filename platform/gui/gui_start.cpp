#include "platform/gui/gui_start.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dvr::platform {
namespace {

// What Qt says while the application object is made. Kept, not printed: when the platform plugin
// fails, its lines are a symptom of the one line this program prints instead; when it starts,
// they are handed to the handler that was there before, as they would have been.
struct StartMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<StartMessage>* g_start_messages = nullptr;
const char* g_program = "";

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    g_start_messages->push_back({type, context.category ? QByteArray(context.category) : QByteArray(), text});
    return;
  }
  // The reason is the plugin's own warning ("could not connect to display :9"), else Qt's fatal text.
  QString reason = text.section('\n', 0, 0);
  for (const StartMessage& m : *g_start_messages)
    if (m.text.contains("display", Qt::CaseInsensitive)) {
      reason = m.text;
      break;
    }
  reason = reason.trimmed();
  const QByteArray display = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  if (display.isEmpty() && wayland.isEmpty()) reason += " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  std::fprintf(stderr, "%s: cannot open the display: %s\n", g_program, reason.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(kExitNoDisplay);
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

}  // namespace

int RunGuiProgram(int argc, char** argv, const char* program, const char* usage,
                  const std::function<int(QApplication&)>& run) {
  if (AsksForHelp(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::vector<StartMessage> messages;
  g_start_messages = &messages;
  g_program = program;
  const QtMessageHandler previous = qInstallMessageHandler(OnStartMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  g_start_messages = nullptr;
  for (const StartMessage& m : messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? "default" : m.category.constData());
    if (previous)
      previous(m.type, context, m.text);
    else
      std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
  }
  return run(app);
}

}  // namespace dvr::platform
