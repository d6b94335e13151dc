#include "sysid/linux/sysfs_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

#include "sysid/text.h"

namespace sysid::sysfs {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxComputerNameLength = 15;
// sysfs attributes are at most a page; anything longer is not an attribute.
constexpr std::size_t kMaxAttributeBytes = 65536;

// Whether an error is this process running short (of descriptors or memory)
// rather than something about the attribute.
bool IsShortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

// The content of a sysfs attribute, or std::nullopt when it cannot be opened
// or read. A failed read must not escape as an exception: file streams report
// some read errors by throwing from inside their buffer (a directory, or an
// attribute whose device is going away), which would end the whole listing.
// Running short of descriptors or memory says nothing about the adapter, so
// it fails the whole reading instead (ShortOfResources).
std::optional<std::string> ReadSmallFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (IsShortOfResources(errno)) throw ShortOfResources();
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  bool ok = true;
  int readError = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
      if (content.size() > kMaxAttributeBytes) {
        ok = false;
        break;
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      readError = errno;
      break;
    }
  }
  ::close(fd);
  if (!ok && IsShortOfResources(readError)) {
    throw ShortOfResources();
  }
  if (!ok) return std::nullopt;
  return content;
}

struct Adapter {
  long long ifindex;
  std::string name;
  std::optional<std::u16string> address;
};

long long ReadIfIndex(const fs::path& dir) {
  const std::optional<std::string> text = ReadSmallFile(dir / "ifindex");
  if (!text) return LLONG_MAX;
  try {
    return std::stoll(*text);
  } catch (...) {
    return LLONG_MAX;  // unreadable indexes sort last, by name
  }
}

std::optional<std::u16string> ReadAddress(const fs::path& dir) {
  std::optional<std::string> text = ReadSmallFile(dir / "address");
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  if (text->empty()) return std::nullopt;
  return ToUpperAscii(FromUtf8(*text));
}

class ListedAdapters final : public AdapterEnumeration {
 public:
  explicit ListedAdapters(std::vector<Adapter> adapters) : adapters_(std::move(adapters)) {}

  NextAdapter Next(std::optional<std::u16string>& address) override {
    if (next_ >= adapters_.size()) return NextAdapter::kEnd;
    address = adapters_[next_++].address;
    return NextAdapter::kFound;
  }

 private:
  std::vector<Adapter> adapters_;
  std::size_t next_ = 0;
};

}  // namespace

std::optional<std::string> ReadHostName() {
  char buffer[HOST_NAME_MAX + 2] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  return std::string(buffer);
}

std::u16string ComputerNameFromHostName(std::string_view hostName) {
  std::u16string name = ToUpperAscii(FromUtf8(hostName.substr(0, hostName.find('.'))));
  if (name.size() > kMaxComputerNameLength) {
    std::size_t keep = kMaxComputerNameLength;
    // Never keep half of a surrogate pair.
    if (IsHighSurrogate(name[keep - 1])) --keep;
    name.resize(keep);
  }
  return name;
}

SysfsSystemSource::SysfsSystemSource(fs::path netRoot, HostNameReader hostName)
    : netRoot_(std::move(netRoot)), hostName_(std::move(hostName)) {}

// The folder is listed with opendir and readdir: the standard library's
// directory iterator is noexcept and would end the whole program, not just
// the query, should memory run out.
std::unique_ptr<AdapterEnumeration> SysfsSystemSource::OpenAdapters() {
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(netRoot_.c_str()), ::closedir);
  if (!folder) {
    if (IsShortOfResources(errno)) throw ShortOfResources();
    return nullptr;
  }

  std::vector<Adapter> adapters;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      if (errno != 0) return nullptr;  // the listing broke off
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path dir = netRoot_ / name;
    std::error_code ignored;
    if (!fs::is_directory(dir, ignored)) continue;  // e.g. bonding_masters
    Adapter adapter{ReadIfIndex(dir), std::string(name), ReadAddress(dir)};
    // Whether the interface is backed by a device is asked last: an interface
    // removed while it was being read has lost its folder, link included, by
    // then, and is left out rather than listed with what could not be read.
    if (!fs::exists(fs::symlink_status(dir / "device", ignored))) continue;  // virtual or gone
    adapters.push_back(std::move(adapter));
  }
  std::sort(adapters.begin(), adapters.end(), [](const Adapter& a, const Adapter& b) {
    return a.ifindex != b.ifindex ? a.ifindex < b.ifindex : a.name < b.name;
  });
  return std::make_unique<ListedAdapters>(std::move(adapters));
}

std::optional<std::u16string> SysfsSystemSource::ComputerName() {
  const std::optional<std::string> host = hostName_ ? hostName_() : std::nullopt;
  if (!host) return std::nullopt;
  return ComputerNameFromHostName(*host);
}

}  // namespace sysid::sysfs
