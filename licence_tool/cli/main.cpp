// systemid-licence: the sales team's licence tool (keys, issuing, checking).
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "licence_tool/cli/terminal.h"
#include "licence_tool/cli/tool.h"
#include "sysid/machine/platform.h"
#include "sysid/crypto/signature.h"
#include "sysid/id/text.h"
#include "sysid/machine/thread_scope.h"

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
  if (wide == nullptr) throw std::bad_alloc();
  try {
    for (int i = 1; i < count; ++i) {
      args.push_back(sysid::ToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
    }
  } catch (...) {
    LocalFree(wide);
    throw;
  }
  LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  return args;
}

constexpr const char* kShort = "systemid-licence: the program ran short of memory.\n";

}  // namespace

int main(int argc, char** argv) {
  const sysid::MainThreadScope thread;
  // Before anything else can allocate inside it.
  if (!sysid::signature::InitialiseSigning()) {
    std::cerr << "systemid-licence: the cryptographic library could not be set up (the program "
                 "ran short of memory).\n";
    return sysid::licence_tool::kExitSoftware;
  }
  int code = sysid::licence_tool::kExitSoftware;
  try {
    const std::vector<std::string> owned = Arguments(argc, argv);
    const std::vector<std::string_view> args(owned.begin(), owned.end());
    const std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
    const std::unique_ptr<sysid::licence_tool::Console> console =
        sysid::licence_tool::SystemConsole();
    const sysid::licence_tool::ConsoleScope scope(*console);
    code = sysid::licence_tool::Run(args, *source, sysid::SystemClockNow, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << kShort;
    return sysid::licence_tool::kExitSoftware;
  }
  std::cout.flush();
  return std::cout ? code : sysid::licence_tool::kExitOutput;
}
