// getlicense: the System Id window (Qt).
#include <QApplication>

#include "sysid/platform.h"
#include "sysid/thread_scope.h"
#include "ui/qt/main_frm_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const sysid::MainThreadScope thread;
  const std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
  sysid::ui::TGetLicenseFrm GetLicenseFrm(*source);
  GetLicenseFrm.show();
  return QApplication::exec();
}
