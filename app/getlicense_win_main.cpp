// GetLicense.exe: the System Id window (Win32).
#include <windows.h>
#include <commctrl.h>

#include "sysid/machine/platform.h"
#include "sysid/machine/thread_scope.h"
#include "ui/win/main_frm_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const sysid::MainThreadScope thread;  // COM, single-threaded apartment, first
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  // Locals are destroyed in reverse order: the form first, then the source it was given by
  // reference, and the thread scope last.
  const std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
  sysid::ui::TGetLicenseFrm GetLicenseFrm(instance, *source);
  // Without a window there is nothing to show or run messages for.
  if (!GetLicenseFrm.Create()) return 1;
  ShowWindow(GetLicenseFrm.hwnd(), show);
  UpdateWindow(GetLicenseFrm.hwnd());
  return sysid::ui::RunMessageLoop(GetLicenseFrm.hwnd());
}
