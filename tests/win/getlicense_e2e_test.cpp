// GetLicense.exe end to end: starts the real program, reads its window as a
// user would see it, closes it and checks that the process ends.
// SYSID_GETLICENSE names the program; SYSID_EXPECT is "invalid" (a working
// management service that lists no adapter, as Wine's does) or "error" (the
// query fails).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/win/main_frm_win.h"

namespace sysid::ui {
namespace {

std::wstring Text(HWND hwnd) {
  wchar_t buffer[512] = {};
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000,
                      nullptr);
  return buffer;
}

std::wstring FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::wstring() : std::wstring(value, value + std::strlen(value));
}

TEST(GetLicenseE2eTest, ShowsTheSystemIdOrTheErrorAndEndsWhenClosed) {
  const std::wstring program = FromEnvironment("SYSID_GETLICENSE");
  const std::wstring expect = FromEnvironment("SYSID_EXPECT");
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(expect == L"invalid" || expect == L"error");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + program + L"\"";
  ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &process))
      << "cannot start " << std::string(program.begin(), program.end());
  CloseHandle(process.hThread);

  HWND window = nullptr;
  for (int i = 0; i < 300 && window == nullptr; ++i) {
    window = FindWindowW(L"TGetLicenseFrm", L"Quorvane - Software License");
    if (window == nullptr) Sleep(100);
  }
  ASSERT_NE(window, nullptr) << "no window appeared";
  // The window is visible once it is shown; by then the show event has run.
  for (int i = 0; i < 100 && !IsWindowVisible(window); ++i) Sleep(100);
  HWND panel = GetDlgItem(window, kIdPanel1);
  ASSERT_NE(panel, nullptr);
  const auto visible = [&](ControlId id) { return IsWindowVisible(GetDlgItem(panel, id)) != 0; };

  EXPECT_FALSE(visible(kIdAdapters));
  EXPECT_FALSE(visible(kIdLabel7));
  if (expect == L"invalid") {
    EXPECT_EQ(Text(GetDlgItem(panel, kIdSystemId)), L"SystemIdInvalid");
    EXPECT_FALSE(visible(kIdStatus1));
  } else {
    EXPECT_EQ(Text(GetDlgItem(panel, kIdSystemId)), L"");
    EXPECT_TRUE(visible(kIdStatus1));
    EXPECT_EQ(Text(GetDlgItem(panel, kIdStatus1)),
              L"Error - No Network Adapters were detected in this system !!!");
  }

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 15000), WAIT_OBJECT_0)
      << "closing the window did not end the process";
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  if (exitCode == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace sysid::ui
