// systemid-licence: the sales team's licence tool (keys, issuing, checking).
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "licence_tool/tool.h"
#include "sysid/platform.h"
#include "sysid/thread_scope.h"
#include "sysid/text.h"

namespace {

// The arguments as UTF-8, without the program name. On Windows they are taken
// from the wide command line, so file names and values beyond the ANSI code
// page arrive whole.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; wide != nullptr && i < count; ++i) {
    args.push_back(sysid::ToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
  }
  LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const sysid::MainThreadScope thread;
  const std::vector<std::string> owned = Arguments(argc, argv);
  const std::vector<std::string_view> args(owned.begin(), owned.end());
  const std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
  const int code =
      sysid::licence_tool::Run(args, *source, sysid::SystemClockNow, std::cout, std::cerr);
  std::cout.flush();
  return std::cout ? code : sysid::licence_tool::kExitOutput;
}
