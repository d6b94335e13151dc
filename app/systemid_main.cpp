// systemid: prints the System Id on the console.
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "ui/cli.h"
#include "sysid/machine/platform.h"
#include "sysid/machine/thread_scope.h"

int main(int argc, char** argv) {
  const sysid::MainThreadScope thread;
  int code = sysid::cli::kExitNoAdapters;
  try {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
    code = sysid::cli::Run(args, *source, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // Short of memory before the machine could be read; the message needs
    // none.
    std::cerr << sysid::ReadingFailureText(sysid::ReadingFailure::kShortOfResources) << '\n';
    return sysid::cli::kExitNoAdapters;
  }
  std::cout.flush();
  return std::cout ? code : sysid::cli::kExitOutput;
}
