#include "sysid/machine/linux/sysfs_source.h"

#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "sysid/machine/linux/kernel_calls.h"
#include "sysid/id/text.h"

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

// Which folder a descriptor has open.
struct FolderId {
  std::uint32_t deviceMajor;
  std::uint32_t deviceMinor;
  std::uint64_t inode;
  friend bool operator==(const FolderId&, const FolderId&) = default;
  friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

// One adapter as listed; its texts lie in the table's pool.
struct Row {
  long long ifindex;
  std::size_t name;
  std::size_t nameLength;
  std::size_t address;
  std::size_t addressLength;
  bool hasAddress;  // false: none, or it cannot be read
  bool fromKernel;  // every file read from sysfs, on the class folder's mount
};

// The adapters one reading of the class folder found. Everything is kept
// in storage grown without throwing, so that this reading, which the
// library's C functions make, never needs an exception to say it ran short.
class AdapterTable {
 public:
  std::size_t size() const noexcept { return rows_.size(); }
  const Row& row(std::size_t i) const noexcept { return rows_[i]; }
  std::string_view Text(std::size_t at, std::size_t length) const noexcept {
    return {pool_.data() + at, length};
  }
  std::string_view Name(const Row& row) const noexcept { return Text(row.name, row.nameLength); }
  std::string_view Address(const Row& row) const noexcept {
    return Text(row.address, row.addressLength);
  }

  CheckedArray<Row>& rows() noexcept { return rows_; }
  CheckedArray<char>& pool() noexcept { return pool_; }
  void Clear() noexcept {
    rows_.Clear();
    pool_.Clear();
    classFromKernel = false;
  }

  // Whether the class folder itself was the kernel's sysfs, on a mount the
  // kernel told.
  bool classFromKernel = false;

  // In ascending ifindex order, those whose ifindex cannot be read last, by
  // name.
  void Sort() noexcept {
    std::sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) {
      return a.ifindex != b.ifindex ? a.ifindex < b.ifindex : Name(a) < Name(b);
    });
  }

 private:
  CheckedArray<Row> rows_;
  CheckedArray<char> pool_;
};

// The decimal number `text` starts with (after blanks); LLONG_MAX, which
// sorts unreadable indexes last (by name), when there is none or it is too
// large.
long long IfIndexFromText(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::size_t start = at;
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    if (value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
    value = value * 10 + digit;
  }
  return at == start ? LLONG_MAX : value;
}

// What became of one entry of the class folder.
enum class Entry {
  kAdapter,  // a physical adapter, read whole
  kSkipped,  // not an adapter: virtual, not all there yet, gone, or not a folder
  kMoved,    // its name no longer leads where it did when the folder was listed
  kShort,    // this process ran short of memory or descriptors
};

// How one reading of the class folder ended.
enum class Listing { kSettled, kMoved, kUnlistable, kShort };

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// One reading of a class folder into a table, with the checks its files
// must pass. Running short of descriptors or memory says nothing about the
// machine: it ends the whole reading (kShort), never an adapter alone.
class Reader {
 public:
  Reader(const FileChecks& checks, AdapterTable& table) : checks_(checks), table_(table) {}

  // One reading of the class folder at `root` into the table, unsorted.
  // The listing and the interfaces' folders are opened relative to one
  // descriptor. The reading is kMoved when interfaces were renamed
  // meanwhile: a listed name was gone by the time it was opened, or two
  // names led to one folder.
  Listing ReadOnce(const char* root, bool& fromKernel) noexcept {
    table_.Clear();
    names_.Clear();
    opened_.Clear();
    fromKernel = false;
    error_ = {};
    const Descriptor folder(kernel::OpenAt(AT_FDCWD, root, kFolderFlags));
    if (!folder) {
      error_ = {"opening the network class folder", folder.error()};
      return IsShortOfResources(folder.error()) ? Listing::kShort : Listing::kUnlistable;
    }
    // Where the class folder lies: every adapter must lie on the same
    // mount. Where that cannot be asked (statx unavailable), no adapter is
    // from the kernel.
    std::optional<FileOrigin> classMount;
    FileOrigin mount;
    const int result = checks_.originOf(folder.get(), "", false, mount);
    if (result == 0) {
      classMount = mount;
    } else if (IsShortOfResources(-result)) {
      return Short("statx of the network class folder", -result);
    }
    fromKernel = classMount && checks_.onFileSystem(folder.get(), SYSFS_MAGIC);
    table_.classFromKernel = fromKernel;
    switch (ListFolder(folder.get())) {
      case Listing::kSettled: break;
      case Listing::kShort: return Listing::kShort;
      default: return Listing::kUnlistable;
    }
    bool moved = false;
    for (std::size_t at = 0; at < names_.size(); at += std::strlen(names_.data() + at) + 1) {
      FolderId id{};
      switch (ReadInterface(folder.get(), classMount, names_.data() + at, id)) {
        case Entry::kAdapter:
          fromKernel = fromKernel && table_.rows()[table_.size() - 1].fromKernel;
          if (!opened_.Push(id)) return Short(kGrowing, ENOMEM);
          break;
        case Entry::kSkipped:
          if (id != FolderId{} && !opened_.Push(id)) return Short(kGrowing, ENOMEM);
          break;
        case Entry::kMoved:
          moved = true;
          break;
        case Entry::kShort:
          return Listing::kShort;
      }
    }
    std::sort(opened_.begin(), opened_.end());
    if (std::adjacent_find(opened_.begin(), opened_.end()) != opened_.end()) moved = true;
    return moved ? Listing::kMoved : Listing::kSettled;
  }

  // What the system said when the last reading was kShort or kUnlistable.
  const SystemError& error() const noexcept { return error_; }

 private:
  static constexpr const char* kGrowing = "growing the table of adapters";

  // Notes what the system said, for a reading that ran short.
  Listing Short(const char* call, int code) noexcept {
    error_ = {call, code};
    return Listing::kShort;
  }
  // The same, for an interface or an attribute.
  void NoteShort(const char* call, int code) noexcept {
    short_ = true;
    error_ = {call, code};
  }
  Entry ShortEntry(const char* call, int code) noexcept {
    NoteShort(call, code);
    return Entry::kShort;
  }
  // What reading one attribute of an interface found.
  struct Attribute {
    bool exists = true;       // false: there is no such attribute (yet)
    bool readable = false;    // its text is at `at` in the pool, `length` bytes
    bool fromKernel = false;  // read from sysfs, on the interface folder's mount
    std::size_t at = 0;
    std::size_t length = 0;
  };

  // Whether the file open as `fd` lies on sysfs, on the mount `mount`.
  // False with `short_` set when this process ran short.
  bool OnSysfsMount(int fd, const FileOrigin& mount) {
    if (!checks_.onFileSystem(fd, SYSFS_MAGIC)) return false;
    FileOrigin origin;
    const int result = checks_.originOf(fd, "", false, origin);
    if (result != 0 && IsShortOfResources(-result)) {
      NoteShort("statx of an adapter's attribute", -result);
    }
    return result == 0 && SameMount(origin, mount);
  }

  // Attribute `name` of the interface folder open as `folder`, which lies
  // on `mount`, appended to the pool. A failed read is not a failed
  // listing: the read of an attribute whose device is going away fails
  // with an I/O error. Running short sets `short_` instead.
  Attribute ReadAttribute(int folder, const char* name, const FileOrigin& mount) {
    Attribute attribute;
    const Descriptor fd(
        kernel::OpenAt(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
      if (IsShortOfResources(fd.error())) NoteShort("opening an adapter's attribute", fd.error());
      attribute.exists = fd.error() != ENOENT;
      return attribute;
    }
    attribute.fromKernel = OnSysfsMount(fd.get(), mount);
    if (short_) return attribute;
    CheckedArray<char>& pool = table_.pool();
    attribute.at = pool.size();
    char buffer[4096];
    for (;;) {
      const long n = kernel::Read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        if (pool.size() - attribute.at + static_cast<std::size_t>(n) > kMaxAttributeBytes) break;
        if (!pool.Append(buffer, static_cast<std::size_t>(n))) {
          NoteShort(kGrowing, ENOMEM);
          break;
        }
      } else if (n == 0) {
        attribute.readable = true;
        attribute.length = pool.size() - attribute.at;
        return attribute;
      } else if (n != -EINTR) {
        if (IsShortOfResources(static_cast<int>(-n))) {
          NoteShort("reading an adapter's attribute", static_cast<int>(-n));
        }
        break;
      }
    }
    pool.Truncate(attribute.at);
    return attribute;
  }

  // Reads the interface listed as `name` in the class folder open as
  // `classFolder`, which lies on `classMount` (std::nullopt: not known),
  // into a new row of the table. Its folder is opened once and every
  // attribute is read relative to it, so a rename of interfaces meanwhile
  // cannot give one interface another's attributes.
  Entry ReadInterface(int classFolder, const std::optional<FileOrigin>& classMount,
                      const char* name, FolderId& id) {
    const Descriptor folder(kernel::OpenAt(classFolder, name, kFolderFlags));
    if (!folder) {
      const int error = folder.error();
      if (IsShortOfResources(error)) return ShortEntry("opening an adapter's folder", error);
      if (error != ENOENT) return Entry::kSkipped;  // e.g. bonding_masters, a plain file
      // A link into a device folder that is gone stays unopenable and is
      // left out; a name that is no longer there, or now names something
      // else, was moved while the class folder was read.
      struct statx link {};
      const int result = kernel::Statx(classFolder, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, link);
      if (result != 0) {
        return IsShortOfResources(-result) ? ShortEntry("statx of an adapter's link", -result)
                                           : Entry::kMoved;
      }
      if (!S_ISLNK(link.stx_mode)) return Entry::kMoved;
      const Descriptor again(kernel::OpenAt(classFolder, name, kFolderFlags));
      if (again || again.error() != ENOENT) return Entry::kMoved;
      return Entry::kSkipped;
    }
    FileOrigin mount;
    const int result = checks_.originOf(folder.get(), "", false, mount);
    if (result != 0) {
      return IsShortOfResources(-result) ? ShortEntry("statx of an adapter's folder", -result)
                                         : Entry::kSkipped;
    }
    id = {mount.deviceMajor, mount.deviceMinor, mount.inode};

    // An attribute that does not exist means the interface is not all
    // there: the kernel makes the folder and its device link before its
    // attributes, and takes them away when the interface goes. It is left
    // out, to be listed whole by a later reading. One whose attributes exist
    // but cannot be read keeps its place: with no address, or sorted last
    // by name when its ifindex cannot be read.
    CheckedArray<char>& pool = table_.pool();
    const std::size_t start = pool.size();
    const Attribute ifindex = ReadAttribute(folder.get(), "ifindex", mount);
    if (short_) return Entry::kShort;
    if (!ifindex.exists) return Entry::kSkipped;
    const long long index =
        ifindex.readable ? IfIndexFromText(table_.Text(ifindex.at, ifindex.length)) : LLONG_MAX;
    pool.Truncate(start);
    const Attribute address = ReadAttribute(folder.get(), "address", mount);
    if (short_) return Entry::kShort;
    const auto leaveOut = [&pool, start](Entry entry) {
      pool.Truncate(start);
      return entry;
    };
    if (!address.exists) return leaveOut(Entry::kSkipped);
    // Whether the interface is backed by a device is asked last: an
    // interface removed while it was being read has lost its device link
    // by then, and is left out rather than listed with what could not be
    // read.
    FileOrigin device;
    const int linked = checks_.originOf(folder.get(), "device", true, device);
    if (linked != 0) {
      return leaveOut(IsShortOfResources(-linked)
                          ? ShortEntry("statx of an adapter's device link", -linked)
                          : Entry::kSkipped);
    }
    // The folder, its attributes and its device link must all lie on the
    // class folder's mount: a file or folder bind-mounted over one of them
    // is not this interface's, however genuine.
    const bool fromKernel = classMount && SameMount(mount, *classMount) &&
                            checks_.onFileSystem(folder.get(), SYSFS_MAGIC) &&
                            ifindex.fromKernel && address.fromKernel && SameMount(device, mount);
    // The address without its line end; an empty one is none.
    std::size_t length = address.length;
    while (length > 0 && (pool[address.at + length - 1] == '\n' ||
                          pool[address.at + length - 1] == '\r')) {
      --length;
    }
    const std::size_t nameAt = pool.size();
    const std::size_t nameLength = std::strlen(name);
    if (!pool.Append(name, nameLength)) return leaveOut(ShortEntry(kGrowing, ENOMEM));
    const Row row{index, nameAt, nameLength, address.at, length, address.readable && length > 0,
                  fromKernel};
    if (!table_.rows().Push(row)) return leaveOut(ShortEntry(kGrowing, ENOMEM));
    return Entry::kAdapter;
  }

  // The names listed in the folder open as `folder` (with getdents64), "."
  // and ".." left out, into `names_`, each ended by a NUL; kUnlistable when
  // the listing broke off.
  Listing ListFolder(int folder) {
    alignas(kernel::DirEntry64) char buffer[16384];
    for (;;) {
      const long n = kernel::GetDents64(folder, buffer, sizeof buffer);
      if (n == 0) return Listing::kSettled;
      if (n < 0) {
        if (n == -EINTR) continue;
        error_ = {"listing the network class folder", static_cast<int>(-n)};
        return IsShortOfResources(static_cast<int>(-n)) ? Listing::kShort : Listing::kUnlistable;
      }
      constexpr std::size_t kNameOffset = offsetof(kernel::DirEntry64, name);
      for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        const auto* entry = reinterpret_cast<const kernel::DirEntry64*>(buffer + at);
        if (entry->length <= kNameOffset || at + entry->length > static_cast<std::size_t>(n)) {
          error_ = {"listing the network class folder", 0};
          return Listing::kUnlistable;  // not a record the kernel writes
        }
        const char* const name = buffer + at + kNameOffset;
        const std::size_t room = entry->length - kNameOffset;
        std::size_t length = 0;
        while (length < room && name[length] != '\0') ++length;
        const std::string_view view(name, length);
        if (view != "." && view != ".." &&
            !(names_.Append(name, length) && names_.Push('\0'))) {
          return Short(kGrowing, ENOMEM);
        }
        at += entry->length;
      }
    }
  }

  const FileChecks& checks_;
  AdapterTable& table_;
  CheckedArray<char> names_;
  CheckedArray<FolderId> opened_;
  bool short_ = false;
  SystemError error_;
};

// What a reading that could not grow names as the call that failed.
constexpr const char* kGrowingReading = "growing the reading";

// How many times the class folder is read while interfaces keep being
// renamed before the query is given up as failed part-way. Renames come one
// at a time (udev names each new interface once), so a second reading
// almost always settles.
constexpr int kMaxReadings = 32;

// Reads the class folder at `root` into `table`, sorted, until a reading
// settles: kSettled, or kMoved when none did in kMaxReadings readings.
Listing ReadAdapterTable(const char* root, const FileChecks& checks, AdapterTable& table,
                         bool& fromKernel, SystemError& error) noexcept {
  const kernel::SigsysBlocked trapsKill;  // see kernel_calls.h
  Reader reader(checks, table);
  Listing listing = Listing::kMoved;
  for (int reading = 0; reading < kMaxReadings && listing == Listing::kMoved; ++reading) {
    listing = reader.ReadOnce(root, fromKernel);
  }
  error = reader.error();
  if (listing == Listing::kSettled) table.Sort();
  if (listing != Listing::kSettled) fromKernel = false;
  return listing;
}

// Where a settled reading that was not the kernel's own went astray, in
// the class folder: the name of the first adapter whose files were not all
// the kernel's own, on the class folder's mount, while others' were; empty
// for the class folder itself: when it was no sysfs, or no adapter lay on
// its mount (the folder mounted over, or every adapter).
std::string_view ForeignAdapter(const AdapterTable& table) noexcept {
  if (!table.classFromKernel) return {};
  std::string_view first;
  bool anyFromKernel = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table.row(i);
    if (row.fromKernel) {
      anyFromKernel = true;
    } else if (first.empty()) {
      first = table.Name(row);
    }
  }
  return anyFromKernel ? first : std::string_view();
}

// The address text of a sysfs `address` attribute, upper-cased, written at
// `out` (room for text.size() units); its length.
std::size_t AddressInto(std::string_view text, char16_t* out) noexcept {
  const std::size_t length = FromUtf8Into(text, out);
  for (std::size_t i = 0; i < length; ++i) out[i] = ToUpperAscii(out[i]);
  return length;
}

class ListedAdapters final : public AdapterEnumeration {
 public:
  // `settled` false: the interfaces never held still long enough to be
  // read, and the query fails part-way before its first adapter.
  ListedAdapters(std::vector<std::optional<std::u16string>> addresses, bool settled)
      : addresses_(std::move(addresses)), settled_(settled) {}

  NextAdapter Next(std::optional<std::u16string>& address) override {
    if (!settled_) return NextAdapter::kFailed;
    if (next_ >= addresses_.size()) return NextAdapter::kEnd;
    address = std::move(addresses_[next_++]);
    return NextAdapter::kFound;
  }

 private:
  std::vector<std::optional<std::u16string>> addresses_;
  bool settled_;
  std::size_t next_ = 0;
};

// The host name as uname gives it, a view into `names`; false when it
// cannot be read.
bool KernelHostName(struct utsname& names, std::string_view& host, int& error) noexcept {
  const kernel::SigsysBlocked trapsKill;  // see kernel_calls.h
  if (const int result = kernel::Uname(names); result != 0) {
    error = result < 0 ? -result : result;
    return false;
  }
  std::size_t length = 0;
  while (length < sizeof names.nodename && names.nodename[length] != '\0') ++length;
  host = std::string_view(names.nodename, length);
  return true;
}

// ComputerNameFromHostName written at `out` (room for hostName.size()
// units); its length.
std::size_t ComputerNameInto(std::string_view hostName, char16_t* out) noexcept {
  const std::size_t length = FromUtf8Into(hostName.substr(0, hostName.find('.')), out);
  for (std::size_t i = 0; i < length; ++i) out[i] = ToUpperAscii(out[i]);
  if (length <= kMaxComputerNameLength) return length;
  // Never keep half of a surrogate pair.
  return IsHighSurrogate(out[kMaxComputerNameLength - 1]) ? kMaxComputerNameLength - 1
                                                          : kMaxComputerNameLength;
}

// What the folder of the interface `name` in `netRoot` says of its kind.
// For people only: nothing here is part of a reading.
AdapterKind KindOf(const fs::path& netRoot, std::string_view name) {
  std::error_code error;
  const fs::path folder = netRoot / fs::path(std::string(name));
  for (const char* wireless : {"wireless", "phy80211"}) {
    if (fs::exists(fs::symlink_status(folder / wireless, error))) return AdapterKind::kWireless;
  }
  const fs::path subsystem = fs::read_symlink(folder / "device" / "subsystem", error);
  if (!error && subsystem.filename() == "usb") return AdapterKind::kUsb;
  return AdapterKind::kWired;
}

}  // namespace

std::optional<std::string> ReadHostName() {
  struct utsname names {};
  std::string_view host;
  int error = 0;
  if (!KernelHostName(names, host, error)) return std::nullopt;
  return std::string(host);
}

std::u16string ComputerNameFromHostName(std::string_view hostName) {
  std::u16string name(hostName.size(), u'\0');
  name.resize(ComputerNameInto(hostName, name.data()));
  return name;
}

SysfsSystemSource::SysfsSystemSource(fs::path netRoot, HostNameReader hostName,
                                     FileChecks checks, UserNamespaceCheck userNamespace)
    : netRoot_(std::move(netRoot)),
      hostName_(std::move(hostName)),
      checks_(std::move(checks)),
      userNamespace_(std::move(userNamespace)) {}

std::unique_ptr<AdapterEnumeration> SysfsSystemSource::OpenAdapters() {
  AdapterTable table;
  lastError_ = {};
  descriptions_.clear();
  mountedOver_.clear();
  switch (ReadAdapterTable(netRoot_.c_str(), checks_, table, fromKernel_, lastError_)) {
    case Listing::kSettled:
      if (!fromKernel_) {
        mountedOver_ = netRoot_.string();
        const std::string_view foreign = ForeignAdapter(table);
        if (!foreign.empty()) {
          mountedOver_ += '/';
          mountedOver_ += foreign;
        }
      }
      break;
    case Listing::kMoved: return std::make_unique<ListedAdapters>(
        std::vector<std::optional<std::u16string>>(), false);
    case Listing::kUnlistable: return nullptr;
    case Listing::kShort: throw ShortOfResources();
  }
  std::vector<std::optional<std::u16string>> addresses(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table.row(i);
    if (!row.hasAddress) continue;
    const std::string_view text = table.Address(row);
    std::u16string& address = addresses[i].emplace(text.size(), u'\0');
    address.resize(AddressInto(text, address.data()));
  }
  if (describe_) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const std::string_view name = table.Name(table.row(i));
      descriptions_.push_back({FromUtf8(name), KindOf(netRoot_, name)});
    }
  }
  return std::make_unique<ListedAdapters>(std::move(addresses), true);
}

std::optional<std::u16string> SysfsSystemSource::ComputerName() {
  const std::optional<std::string> host = hostName_ ? hostName_() : std::nullopt;
  if (!host) {
    lastError_ = {};  // the reader says nothing more
    return std::nullopt;
  }
  return ComputerNameFromHostName(*host);
}

bool SysfsSystemSource::ReadFromOperatingSystem() const {
  return fromKernel_ && userNamespace_ && userNamespace_();
}

unsigned SysfsSystemSource::UntrustedBy() const {
  unsigned by = 0;
  if (!fromKernel_) by |= kByMountedFiles;
  if (!(userNamespace_ && userNamespace_())) by |= kByUserNamespace;
  return by;
}

void ReadMachineFlat(const char* netRoot, const FileChecks& checks,
                     const UserNamespaceCheck& userNamespace, FlatReading& reading) noexcept {
  // The whole reading, the checks' and the user namespace's calls included.
  const kernel::SigsysBlocked trapsKill;  // see kernel_calls.h
  reading = FlatReading();
  AdapterTable table;
  bool fromKernel = false;
  switch (ReadAdapterTable(netRoot, checks, table, fromKernel, reading.error)) {
    case Listing::kSettled:
      // Where the files not the kernel's own were found, when they were
      // (not known when that could not be noted: memory ran out).
      if (!fromKernel) reading.SetMountedOver(netRoot, ForeignAdapter(table));
      if (!reading.StartList()) {
        reading.failure = ReadingFailure::kShortOfResources;
        reading.error = {kGrowingReading, ENOMEM};
        return;
      }
      for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table.row(i);
        const std::string_view text = row.hasAddress ? table.Address(row) : std::string_view();
        char16_t* const address = reading.BeginAddress(text.size());
        if (address == nullptr) {
          reading.failure = ReadingFailure::kShortOfResources;
          reading.error = {kGrowingReading, ENOMEM};
          return;
        }
        reading.EndAddress(AddressInto(text, address));
      }
      break;
    case Listing::kMoved:
      // The query started but never held still: entry 0 alone was listed.
      if (reading.StartList()) {
        reading.failure = ReadingFailure::kFailedPartWay;
      } else {
        reading.failure = ReadingFailure::kShortOfResources;
        reading.error = {kGrowingReading, ENOMEM};
      }
      break;
    case Listing::kUnlistable: reading.failure = ReadingFailure::kQueryFailed; break;
    case Listing::kShort: reading.failure = ReadingFailure::kShortOfResources; break;
  }
  // The name is read even after a failed query, as ReadMachine does.
  struct utsname names {};
  std::string_view host;
  char16_t name[sizeof names.nodename];
  int unameError = 0;
  if (!KernelHostName(names, host, unameError)) {
    if (reading.complete()) {
      reading.failure = ReadingFailure::kNameUnreadable;
      reading.error = {"uname", unameError};
    }
  } else if (!reading.SetComputerName({name, ComputerNameInto(host, name)}) &&
             reading.complete()) {
    reading.failure = ReadingFailure::kShortOfResources;
    reading.error = {kGrowingReading, ENOMEM};
  }
  const bool ownNamespace = userNamespace && userNamespace();
  reading.fromOperatingSystem = fromKernel && ownNamespace;
  reading.untrustedBy = (fromKernel ? 0u : kByMountedFiles) | (ownNamespace ? 0u : kByUserNamespace);
}

}  // namespace sysid::sysfs
