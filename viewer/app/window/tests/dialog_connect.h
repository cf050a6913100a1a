// The Connect dialog's Connect on the window, waited for: the connect runs off the window's
// thread and its answer comes back through the window's event loop.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer::test {

// The window's answer: empty when the login went out, else the message; "no answer" when none
// came within 10 s.
inline QString ConnectFromDialogAndWait(MainWindow& window, const ConnectRequest& request) {
  auto answer = std::make_shared<std::optional<QString>>();
  window.ConnectFromDialog(request, [answer](const QString& error) { *answer = error; });
  if (!WaitUntil([&] { return answer->has_value(); }, 10000)) return "no answer";
  return **answer;
}

}  // namespace dvr::viewer::test
