// getlicense: the System Id window (Qt).
//
// Exit status: 0 when the window was closed, 2 when there is no display to
// open it on (one line on stderr says so and names systemid, which prints the
// System Id without a window).
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sysid/machine/platform.h"
#include "sysid/machine/thread_scope.h"
#include "ui/qt/main_frm_qt.h"

namespace {

constexpr int kExitNoDisplay = 2;
constexpr char kNoDisplayLine[] =
    "getlicense: this window needs a graphical display; run systemid to print the System Id.\n";

[[noreturn]] void ExitNoDisplay() {
  std::fputs(kNoDisplayLine, stderr);
  std::fflush(stderr);
  std::_Exit(kExitNoDisplay);
}

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether the window plainly has no display: the platform Qt would use is the
// X11 one (the default here) or Wayland, and neither DISPLAY nor
// WAYLAND_DISPLAY is set. A platform chosen otherwise (QT_QPA_PLATFORM or
// -platform naming offscreen, vnc and the like) is left to Qt.
bool PlainlyNoDisplay(int argc, char** argv) {
  if (EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY")) return false;
  std::string_view platform;
  if (const char* env = std::getenv("QT_QPA_PLATFORM")) platform = env;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-platform" || arg == "--platform") platform = argv[i + 1];
  }
  // Qt tries each of a list "a;b" in turn: every one must need a display.
  while (!platform.empty()) {
    const std::size_t end = platform.find(';');
    const std::string_view name = platform.substr(0, end);
    const std::string_view plugin = name.substr(0, name.find(':'));  // "xcb:option=..."
    if (!plugin.empty() && plugin != "xcb" && !plugin.starts_with("wayland")) return false;
    if (end == std::string_view::npos) break;
    platform.remove_prefix(end + 1);
  }
  return true;
}

// While QApplication starts, Qt's messages are held back: when no platform
// can be started (a display that is set but cannot be reached), Qt ends the
// process with a fatal message, and this program says the one line instead;
// otherwise the messages held back are passed on as they came.
struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};
QtMessageHandler previousHandler = nullptr;
QList<HeldMessage>* heldMessages = nullptr;

void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) ExitNoDisplay();
  heldMessages->append(HeldMessage{type, context.file, context.function, context.category,
                                   context.line, text});
}

void PassOnHeldMessages() {
  qInstallMessageHandler(previousHandler);
  for (const HeldMessage& m : *heldMessages) {
    const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(),
                                     m.category.constData());
    if (previousHandler != nullptr) previousHandler(m.type, context, m.text);
  }
  heldMessages->clear();
}

}  // namespace

int main(int argc, char** argv) {
  if (PlainlyNoDisplay(argc, argv)) ExitNoDisplay();
  QList<HeldMessage> held;
  heldMessages = &held;
  previousHandler = qInstallMessageHandler(HoldWhileStarting);
  QApplication app(argc, argv);
  PassOnHeldMessages();

  const sysid::MainThreadScope thread;
  const std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
  sysid::ui::TGetLicenseFrm GetLicenseFrm(*source);
  GetLicenseFrm.show();
  return QApplication::exec();
}
