#include "sysid/linux/sysfs_source.h"

#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <vector>

#include "sysid/linux/kernel_calls.h"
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

using kernel::Descriptor;

// Throws ShortOfResources when `error` says this process ran short.
void ThrowIfShortOfResources(int error) {
  if (IsShortOfResources(error)) throw ShortOfResources();
}

// Whether the file open as `fd` lies on sysfs, on the mount `mount`. Only
// running short of resources throws.
bool OnSysfsMount(int fd, const FileOrigin& mount, const FileChecks& checks) {
  if (!checks.onFileSystem(fd, SYSFS_MAGIC)) return false;
  FileOrigin origin;
  const int result = checks.originOf(fd, "", false, origin);
  if (result != 0) ThrowIfShortOfResources(-result);
  return result == 0 && SameMount(origin, mount);
}

// What reading one attribute of an interface found.
struct Attribute {
  bool exists = true;               // false: there is no such attribute (yet)
  std::optional<std::string> text;  // std::nullopt: it exists but cannot be read
  bool fromKernel = false;          // read from sysfs, on the interface folder's mount
};

// Attribute `name` of the interface folder open as `folder`, which lies on
// `mount`. A failed read must not escape as an exception: the read of an
// attribute whose device is going away fails with an I/O error, which would
// end the whole listing. Running short of descriptors or memory says
// nothing about the adapter, so it fails the whole reading instead
// (ShortOfResources).
Attribute ReadAttribute(int folder, const char* name, const FileOrigin& mount,
                        const FileChecks& checks) {
  const Descriptor fd(
      kernel::OpenAt(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    ThrowIfShortOfResources(fd.error());
    return {fd.error() != ENOENT, std::nullopt};
  }
  const bool fromKernel = OnSysfsMount(fd.get(), mount, checks);
  std::string content;
  char buffer[4096];
  for (;;) {
    const long n = kernel::Read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
      if (content.size() > kMaxAttributeBytes) return {true, std::nullopt, fromKernel};
    } else if (n == 0) {
      return {true, std::move(content), fromKernel};
    } else if (n != -EINTR) {
      ThrowIfShortOfResources(static_cast<int>(-n));
      return {true, std::nullopt, fromKernel};
    }
  }
}

// Which folder a descriptor has open.
struct FolderId {
  std::uint32_t deviceMajor;
  std::uint32_t deviceMinor;
  std::uint64_t inode;
  friend bool operator==(const FolderId&, const FolderId&) = default;
  friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

struct Adapter {
  long long ifindex;
  std::string name;
  std::optional<std::u16string> address;
  bool fromKernel = false;  // every file read from sysfs, on the class folder's mount
};

// The decimal number `text` starts with (after blanks); LLONG_MAX, which
// sorts unreadable indexes last (by name), when there is none or it is too
// large.
long long IfIndexFromText(const std::optional<std::string>& text) {
  if (!text) return LLONG_MAX;
  std::size_t at = 0;
  while (at < text->size() && ((*text)[at] == ' ' || (*text)[at] == '\t')) ++at;
  const std::size_t start = at;
  long long value = 0;
  for (; at < text->size() && (*text)[at] >= '0' && (*text)[at] <= '9'; ++at) {
    const int digit = (*text)[at] - '0';
    if (value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
    value = value * 10 + digit;
  }
  return at == start ? LLONG_MAX : value;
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

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// Reads the interface listed as `name` in the class folder open as
// `classFolder`, which lies on `classMount` (std::nullopt: not known).
// Its folder is opened once and every attribute is read relative to it, so
// a rename of interfaces meanwhile cannot give one interface another's
// attributes.
Entry ReadInterface(int classFolder, const std::optional<FileOrigin>& classMount,
                    const std::string& name, const FileChecks& checks, Adapter& adapter,
                    FolderId& id) {
  const Descriptor folder(kernel::OpenAt(classFolder, name.c_str(), kFolderFlags));
  if (!folder) {
    const int error = folder.error();
    ThrowIfShortOfResources(error);
    if (error != ENOENT) return Entry::kSkipped;  // e.g. bonding_masters, a plain file
    // A link into a device folder that is gone stays unopenable and is left
    // out; a name that is no longer there, or now names something else, was
    // moved while the class folder was read.
    struct statx link {};
    const int result =
        kernel::Statx(classFolder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, link);
    if (result != 0) {
      ThrowIfShortOfResources(-result);
      return Entry::kMoved;
    }
    if (!S_ISLNK(link.stx_mode)) return Entry::kMoved;
    const Descriptor again(kernel::OpenAt(classFolder, name.c_str(), kFolderFlags));
    if (again || again.error() != ENOENT) return Entry::kMoved;
    return Entry::kSkipped;
  }
  FileOrigin mount;
  const int result = checks.originOf(folder.get(), "", false, mount);
  if (result != 0) {
    ThrowIfShortOfResources(-result);
    return Entry::kSkipped;
  }
  id = {mount.deviceMajor, mount.deviceMinor, mount.inode};

  // An attribute that does not exist means the interface is not all there:
  // the kernel makes the folder and its device link before its attributes,
  // and takes them away when the interface goes. It is left out, to be
  // listed whole by a later reading. One whose attributes exist but cannot
  // be read keeps its place: with no address, or sorted last by name when
  // its ifindex cannot be read.
  const Attribute ifindex = ReadAttribute(folder.get(), "ifindex", mount, checks);
  if (!ifindex.exists) return Entry::kSkipped;
  Attribute address = ReadAttribute(folder.get(), "address", mount, checks);
  if (!address.exists) return Entry::kSkipped;
  // Whether the interface is backed by a device is asked last: an interface
  // removed while it was being read has lost its device link by then, and is
  // left out rather than listed with what could not be read.
  FileOrigin device;
  const int linked = checks.originOf(folder.get(), "device", true, device);
  if (linked != 0) {
    ThrowIfShortOfResources(-linked);
    return Entry::kSkipped;  // virtual, or gone
  }
  // The folder, its attributes and its device link must all lie on the
  // class folder's mount: a file or folder bind-mounted over one of them is
  // not this interface's, however genuine.
  const bool fromKernel = classMount && SameMount(mount, *classMount) &&
                          checks.onFileSystem(folder.get(), SYSFS_MAGIC) &&
                          ifindex.fromKernel && address.fromKernel && SameMount(device, mount);
  adapter = {IfIndexFromText(ifindex.text), name, AddressFromText(std::move(address.text)),
             fromKernel};
  return Entry::kAdapter;
}

// How one reading of the class folder ended.
enum class Listing { kSettled, kMoved, kUnlistable };

// The names listed in the folder open as `folder` (with getdents64), "."
// and ".." left out, into `names`; false when the listing broke off.
bool ListFolder(int folder, std::vector<std::string>& names) {
  alignas(kernel::DirEntry64) char buffer[16384];
  for (;;) {
    const long n = kernel::GetDents64(folder, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (n == -EINTR) continue;
      ThrowIfShortOfResources(static_cast<int>(-n));
      return false;
    }
    constexpr std::size_t kNameOffset = offsetof(kernel::DirEntry64, name);
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const auto* entry = reinterpret_cast<const kernel::DirEntry64*>(buffer + at);
      if (entry->length <= kNameOffset || at + entry->length > static_cast<std::size_t>(n)) {
        return false;  // not a record the kernel writes
      }
      const char* const name = buffer + at + kNameOffset;
      const std::size_t room = entry->length - kNameOffset;
      std::size_t length = 0;
      while (length < room && name[length] != '\0') ++length;
      const std::string_view view(name, length);
      if (view != "." && view != "..") names.emplace_back(view);
      at += entry->length;
    }
  }
}

// One reading of the class folder at `root` into `adapters`, unsorted. The
// listing and the interfaces' folders are opened relative to one
// descriptor. The reading is kMoved when interfaces were renamed meanwhile:
// a listed name was gone by the time it was opened, or two names led to one
// folder.
Listing ReadOnce(const fs::path& root, const FileChecks& checks, std::vector<Adapter>& adapters,
                 bool& fromKernel) {
  const Descriptor folder(kernel::OpenAt(AT_FDCWD, root.c_str(), kFolderFlags));
  if (!folder) {
    ThrowIfShortOfResources(folder.error());
    return Listing::kUnlistable;
  }
  // Where the class folder lies: every adapter must lie on the same mount.
  // Where that cannot be asked (statx unavailable), no adapter is from the
  // kernel.
  std::optional<FileOrigin> classMount;
  FileOrigin mount;
  const int result = checks.originOf(folder.get(), "", false, mount);
  if (result == 0) {
    classMount = mount;
  } else {
    ThrowIfShortOfResources(-result);
  }
  fromKernel = classMount && checks.onFileSystem(folder.get(), SYSFS_MAGIC);
  std::vector<std::string> names;
  if (!ListFolder(folder.get(), names)) return Listing::kUnlistable;
  std::vector<FolderId> opened;
  opened.reserve(names.size());
  bool moved = false;
  for (const std::string& name : names) {
    Adapter adapter;
    FolderId id{};
    switch (ReadInterface(folder.get(), classMount, name, checks, adapter, id)) {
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
  struct utsname names {};
  if (kernel::Uname(names) != 0) return std::nullopt;
  std::size_t length = 0;
  while (length < sizeof names.nodename && names.nodename[length] != '\0') ++length;
  return std::string(names.nodename, length);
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

SysfsSystemSource::SysfsSystemSource(fs::path netRoot, HostNameReader hostName,
                                     FileChecks checks, UserNamespaceCheck userNamespace)
    : netRoot_(std::move(netRoot)),
      hostName_(std::move(hostName)),
      checks_(std::move(checks)),
      userNamespace_(std::move(userNamespace)) {}

std::unique_ptr<AdapterEnumeration> SysfsSystemSource::OpenAdapters() {
  fromKernel_ = false;
  std::vector<Adapter> adapters;
  bool settled = false;
  for (int reading = 0; reading < kMaxReadings && !settled; ++reading) {
    adapters.clear();
    switch (ReadOnce(netRoot_, checks_, adapters, fromKernel_)) {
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
  return fromKernel_ && userNamespace_ && userNamespace_();
}

}  // namespace sysid::sysfs
