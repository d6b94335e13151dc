#include "sysid/linux/sysfs_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <vector>

#include "sysid/linux/kernel_origin.h"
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

// A descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

// Throws ShortOfResources when `error` says this process ran short.
void ThrowIfShortOfResources(int error) {
  if (IsShortOfResources(error)) throw ShortOfResources();
}

// What reading one attribute of an interface found.
struct Attribute {
  bool exists = true;               // false: there is no such attribute (yet)
  std::optional<std::string> text;  // std::nullopt: it exists but cannot be read
  bool onSysfs = false;             // read from the kernel's own sysfs
};

// Attribute `name` of the interface folder open as `folder`. A failed read
// must not escape as an exception: the read of an attribute whose device is
// going away fails with an I/O error, which would end the whole listing.
// Running short of descriptors or memory says nothing about the adapter, so
// it fails the whole reading instead (ShortOfResources).
Attribute ReadAttribute(int folder, const char* name) {
  const Descriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    const int error = errno;
    ThrowIfShortOfResources(error);
    return {error != ENOENT, std::nullopt};
  }
  const bool onSysfs = OnSysfs(fd.get());
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
      if (content.size() > kMaxAttributeBytes) return {true, std::nullopt, onSysfs};
    } else if (n == 0) {
      return {true, std::move(content), onSysfs};
    } else if (errno != EINTR) {
      ThrowIfShortOfResources(errno);
      return {true, std::nullopt, onSysfs};
    }
  }
}

// Which folder a descriptor has open.
struct FolderId {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FolderId&, const FolderId&) = default;
  friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

struct Adapter {
  long long ifindex;
  std::string name;
  std::optional<std::u16string> address;
  bool fromKernel = false;  // every attribute read from the kernel's sysfs
};

long long IfIndexFromText(const std::optional<std::string>& text) {
  if (!text) return LLONG_MAX;
  try {
    return std::stoll(*text);
  } catch (const std::invalid_argument&) {
    return LLONG_MAX;  // unreadable indexes sort last, by name
  } catch (const std::out_of_range&) {
    return LLONG_MAX;
  }
}

std::optional<std::u16string> AddressFromText(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  if (text->empty()) return std::nullopt;
  return ToUpperAscii(FromUtf8(*text));
}

// What became of one entry of the class folder.
enum class Entry {
  kAdapter,  // a physical adapter, read whole
  kSkipped,  // not an adapter: virtual, not all there yet, gone, or not a folder
  kMoved,    // its name no longer leads where it did when the folder was listed
};

// Reads the interface listed as `name` in the class folder open as
// `classFolder`. Its folder is opened once and every attribute is read
// relative to it, so a rename of interfaces meanwhile cannot give one
// interface another's attributes.
Entry ReadInterface(int classFolder, const std::string& name, Adapter& adapter, FolderId& id) {
  const Descriptor folder(::openat(classFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    ThrowIfShortOfResources(error);
    if (error != ENOENT) return Entry::kSkipped;  // e.g. bonding_masters, a plain file
    // A link into a device folder that is gone stays unopenable and is left
    // out; a name that is no longer there, or now names something else, was
    // moved while the class folder was read.
    struct stat link {};
    if (::fstatat(classFolder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
      ThrowIfShortOfResources(errno);
      return Entry::kMoved;
    }
    if (!S_ISLNK(link.st_mode)) return Entry::kMoved;
    const Descriptor again(::openat(classFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (again || errno != ENOENT) return Entry::kMoved;
    return Entry::kSkipped;
  }
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) {
    ThrowIfShortOfResources(errno);
    return Entry::kSkipped;
  }
  id = {status.st_dev, status.st_ino};

  // An attribute that does not exist means the interface is not all there:
  // the kernel makes the folder and its device link before its attributes,
  // and takes them away when the interface goes. It is left out, to be
  // listed whole by a later reading. One whose attributes exist but cannot
  // be read keeps its place: with no address, or sorted last by name when
  // its ifindex cannot be read.
  const Attribute ifindex = ReadAttribute(folder.get(), "ifindex");
  if (!ifindex.exists) return Entry::kSkipped;
  Attribute address = ReadAttribute(folder.get(), "address");
  if (!address.exists) return Entry::kSkipped;
  // Whether the interface is backed by a device is asked last: an interface
  // removed while it was being read has lost its device link by then, and is
  // left out rather than listed with what could not be read.
  struct stat device {};
  if (::fstatat(folder.get(), "device", &device, AT_SYMLINK_NOFOLLOW) != 0) {
    ThrowIfShortOfResources(errno);
    return Entry::kSkipped;  // virtual, or gone
  }
  adapter = {IfIndexFromText(ifindex.text), name, AddressFromText(std::move(address.text)),
             ifindex.onSysfs && address.onSysfs && OnSysfs(folder.get())};
  return Entry::kAdapter;
}

// How one reading of the class folder ended.
enum class Listing { kSettled, kMoved, kUnlistable };

// One reading of the class folder at `root` into `adapters`, unsorted. The
// folder is listed with opendir and readdir so that the listing and the
// interfaces' folders are opened relative to one descriptor, and errors come
// back as errno values rather than exceptions. The reading is kMoved when
// interfaces were renamed meanwhile: a listed name was gone by the time it
// was opened, or two names led to one folder.
Listing ReadOnce(const fs::path& root, std::vector<Adapter>& adapters, bool& fromKernel) {
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(root.c_str()), ::closedir);
  if (!folder) {
    ThrowIfShortOfResources(errno);
    return Listing::kUnlistable;
  }
  fromKernel = OnSysfs(::dirfd(folder.get()));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      ThrowIfShortOfResources(errno);
      return Listing::kUnlistable;  // the listing broke off
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::vector<FolderId> opened;
  opened.reserve(names.size());
  bool moved = false;
  for (const std::string& name : names) {
    Adapter adapter;
    FolderId id{};
    switch (ReadInterface(::dirfd(folder.get()), name, adapter, id)) {
      case Entry::kAdapter:
        fromKernel = fromKernel && adapter.fromKernel;
        adapters.push_back(std::move(adapter));
        opened.push_back(id);
        break;
      case Entry::kSkipped:
        if (id != FolderId{}) opened.push_back(id);
        break;
      case Entry::kMoved:
        moved = true;
        break;
    }
  }
  std::sort(opened.begin(), opened.end());
  if (std::adjacent_find(opened.begin(), opened.end()) != opened.end()) moved = true;
  return moved ? Listing::kMoved : Listing::kSettled;
}

// How many times the class folder is read while interfaces keep being
// renamed before the query is given up as failed part-way. Renames come one
// at a time (udev names each new interface once), so a second reading
// almost always settles.
constexpr int kMaxReadings = 32;

class ListedAdapters final : public AdapterEnumeration {
 public:
  // `settled` false: the interfaces never held still long enough to be
  // read, and the query fails part-way before its first adapter.
  ListedAdapters(std::vector<Adapter> adapters, bool settled)
      : adapters_(std::move(adapters)), settled_(settled) {}

  NextAdapter Next(std::optional<std::u16string>& address) override {
    if (!settled_) return NextAdapter::kFailed;
    if (next_ >= adapters_.size()) return NextAdapter::kEnd;
    address = adapters_[next_++].address;
    return NextAdapter::kFound;
  }

 private:
  std::vector<Adapter> adapters_;
  bool settled_;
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

std::unique_ptr<AdapterEnumeration> SysfsSystemSource::OpenAdapters() {
  fromKernel_ = false;
  std::vector<Adapter> adapters;
  bool settled = false;
  for (int reading = 0; reading < kMaxReadings && !settled; ++reading) {
    adapters.clear();
    switch (ReadOnce(netRoot_, adapters, fromKernel_)) {
      case Listing::kSettled:
        settled = true;
        break;
      case Listing::kMoved:
        break;
      case Listing::kUnlistable:
        return nullptr;
    }
  }
  std::sort(adapters.begin(), adapters.end(), [](const Adapter& a, const Adapter& b) {
    return a.ifindex != b.ifindex ? a.ifindex < b.ifindex : a.name < b.name;
  });
  return std::make_unique<ListedAdapters>(std::move(adapters), settled);
}

std::optional<std::u16string> SysfsSystemSource::ComputerName() {
  const std::optional<std::string> host = hostName_ ? hostName_() : std::nullopt;
  if (!host) return std::nullopt;
  return ComputerNameFromHostName(*host);
}

bool SysfsSystemSource::ReadFromOperatingSystem() const {
  return fromKernel_ && InInitialUserNamespace();
}

}  // namespace sysid::sysfs
