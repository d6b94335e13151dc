// Checks a node-locked licence with libsystemid: prints this computer's
// System Id (of its first physical network adapter) and, given the System Id
// that a licence names, tells whether this computer is the licensed one.
// Exit status: 0 licensed (or no Id given), 1 not this computer, 2 the
// network adapters could not be listed.
#include <systemid.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

namespace {

// The System Id of one entry of the adapter list, however long it is. Each
// call reads the adapters afresh: should they change between asking for the
// length and fetching the text, ask again.
std::optional<std::string> SystemId(std::int64_t index) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::int64_t length = systemid_compose(index, nullptr, 0);
    if (length < 0) return std::nullopt;
    std::string id(static_cast<std::size_t>(length) + 1, '\0');
    if (systemid_compose(index, id.data(), id.size()) == length) {
      id.resize(static_cast<std::size_t>(length));
      return id;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (systemid_count() == 0) {
    std::cerr << "The network adapters of this computer could not be listed.\n";
    return 2;
  }
  const std::optional<std::string> id = SystemId(1);
  if (!id) {
    std::cerr << "The System Id could not be composed.\n";
    return 2;
  }
  std::cout << "System Id: " << *id << '\n';
  if (argc < 2) return 0;

  const std::int64_t entry = systemid_find(argv[1]);
  if (entry == -2) {
    std::cerr << "The network adapters of this computer could not be listed.\n";
    return 2;
  }
  if (entry < 0) {
    std::cout << "Not licensed: no adapter of this computer gives " << argv[1] << '\n';
    return 1;
  }
  std::cout << "Licensed: entry " << entry << " gives this System Id\n";
  return 0;
}
