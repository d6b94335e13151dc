// systemid: prints the System Id on the console.
#include <iostream>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "sysid/platform.h"
#include "sysid/thread_scope.h"

int main(int argc, char** argv) {
  const sysid::MainThreadScope thread;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
  const int code = sysid::cli::Run(args, *source, std::cout, std::cerr);
  std::cout.flush();
  return std::cout ? code : sysid::cli::kExitOutput;
}
