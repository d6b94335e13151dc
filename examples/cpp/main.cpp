// Checks a node-locked licence with libsystemid: prints this computer's
// System Id (of its first physical network adapter, or of its name alone
// when it has none) and, given the System Id that a licence names, tells
// whether this computer is the licensed one.
// Exit status: 0 licensed (or no Id given), 1 not this computer, 2 the
// network adapters could not be read.
#include <systemid.h>

#include <cstdint>
#include <iostream>
#include <memory>

namespace {

// One reading of the machine, released with systemid_free.
using Reading = std::unique_ptr<systemid_reading, decltype(&systemid_free)>;

}  // namespace

int main(int argc, char** argv) {
  systemid_reading* read = nullptr;
  const int cause = systemid_read(&read);
  if (cause != SYSTEMID_READ_OK) {
    std::cerr << systemid_read_failure_text(cause) << '\n';
    return 2;
  }
  const Reading reading(read, systemid_free);
  if (reading->count > 1) {
    std::cout << "System Id: " << reading->ids[1] << '\n';
  } else {
    // Entry 0 stands for the computer name alone: any computer of that name
    // gives it, so a licence for it does not tie the program to one machine.
    std::cout << "System Id: " << reading->ids[0]
              << " (no physical network adapter: the computer name alone)\n";
  }
  if (argc < 2) return 0;

  const std::int64_t entry = systemid_find(argv[1]);
  if (entry == -2) {
    std::cerr << "The network adapters of this computer could not be read.\n";
    return 2;
  }
  if (entry < 0) {
    std::cout << "Not licensed: no adapter of this computer gives that System Id\n";
    return 1;
  }
  std::cout << "Licensed: entry " << entry << " gives this System Id\n";
  return 0;
}
