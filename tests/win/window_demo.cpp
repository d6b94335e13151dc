// Opens the real window over a made-up machine, for screenshots of states
// that Wine's management service cannot produce. The command line names the
// machine: "fail" (the query fails) or the number of adapters, 0 to 2.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "tests/fake_source.h"
#include "ui/win/main_frm_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  sysid::fakes::FakeSystemSource source;
  source.name = u"OFFICE-PC";
  source.openFails = std::strcmp(commandLine, "fail") == 0;
  const int adapters = std::atoi(commandLine);
  if (adapters >= 1) source.adapters.push_back(u"00:1A:2B:3C:4D:5E");
  if (adapters >= 2) source.adapters.push_back(u"A4:5E:60:C2:11:07");

  sysid::ui::TGetLicenseFrm form(instance, source);
  if (!form.Create()) return 1;
  ShowWindow(form.hwnd(), show);
  return sysid::ui::RunMessageLoop(form.hwnd());
}
