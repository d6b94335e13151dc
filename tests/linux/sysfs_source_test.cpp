#include "sysid/machine/linux/sysfs_source.h"

#include "sysid/machine/linux/kernel_origin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

namespace sysid::sysfs {
namespace {
namespace fs = std::filesystem;

// A throw-away tree shaped like /sys/class/net.
class NetTree {
 public:
  NetTree() {
    std::string pattern = (fs::temp_directory_path() / "sysfs-net-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "net");
    fs::create_directories(root_ / "devices");
  }
  ~NetTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path net() const { return root_ / "net"; }

  // An interface directory; `physical` gives it a device link. A null
  // address leaves the address file out.
  fs::path Add(const std::string& name, int ifindex, bool physical, const char* address) {
    const fs::path dir = net() / name;
    fs::create_directories(dir);
    Write(dir / "ifindex", std::to_string(ifindex) + "\n");
    if (address != nullptr) Write(dir / "address", address);
    if (physical) {
      const fs::path device = root_ / "devices" / name;
      fs::create_directories(device);
      fs::create_directory_symlink(device, dir / "device");
    }
    return dir;
  }

  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path root() const { return root_; }

 private:
  fs::path root_;
};

// The adapter address list a SysfsSystemSource on `root` gives. The
// library's own reading (ReadMachineFlat, which allocates nothing that
// could throw) must list the very same.
AdapterAddressList List(const fs::path& root) {
  SysfsSystemSource source(root, [] { return std::optional<std::string>("host"); });
  AdapterAddressList list;
  ListAdapterAddresses(list, source);
  FlatReading flat;
  ReadMachineFlat(root.c_str(), FileChecks{}, [] { return true; }, flat);
  AdapterAddressList flatList;
  for (std::size_t entry = 0; entry < flat.entries(); ++entry) {
    flatList.emplace_back(flat.address(entry));
  }
  EXPECT_EQ(flatList, list) << "the library's reading";
  return list;
}

TEST(SysfsAdaptersTest, PhysicalAdaptersOnlyInIfindexOrderUpperCased) {
  NetTree tree;
  tree.Add("lo", 1, false, "00:00:00:00:00:00\n");
  tree.Add("wlp2s0", 3, true, "aa:bb:cc:dd:ee:0f\n");
  tree.Add("enp1s0", 2, true, "00:1a:2b:3c:4d:5e\n");
  tree.Add("docker0", 4, false, "02:42:ac:11:00:01\n");
  tree.Add("usb0", 10, true, "12:34:56:78:9a:bc\n");
  tree.Add("veth1", 9, false, "de:ad:be:ef:00:01\n");
  NetTree::Write(tree.net() / "bonding_masters", "\n");  // a plain file lives here too
  EXPECT_EQ(List(tree.net()), (AdapterAddressList{u"", u"00:1A:2B:3C:4D:5E",
                                                  u"AA:BB:CC:DD:EE:0F", u"12:34:56:78:9A:BC"}));
}

TEST(SysfsAdaptersTest, EmptyAddressKeepsItsPlace) {
  NetTree tree;
  tree.Add("eth1", 3, true, "\n");
  tree.Add("eth2", 4, true, "00:11:22:33:44:55");  // no newline at all
  EXPECT_EQ(List(tree.net()), (AdapterAddressList{u"", u"", u"00:11:22:33:44:55"}));
}

TEST(SysfsAdaptersTest, FollowsInterfaceLinksIntoTheDeviceTree) {
  NetTree tree;
  const fs::path real = tree.root() / "devices" / "pci0000:00" / "net" / "enp3s0";
  fs::create_directories(real);
  NetTree::Write(real / "ifindex", "2\n");
  NetTree::Write(real / "address", "0a:0b:0c:0d:0e:0f\n");
  fs::create_directory_symlink(tree.root() / "devices" / "pci0000:00", real / "device");
  fs::create_directory_symlink(real, tree.net() / "enp3s0");
  EXPECT_EQ(List(tree.net()), (AdapterAddressList{u"", u"0A:0B:0C:0D:0E:0F"}));
}

// What the source says of each adapter, for a request: the interface's
// name, and its kind from the folder's wireless marks and the device's
// subsystem. Asked for only; the addresses listed are the same either way.
TEST(SysfsAdaptersTest, DescribesEachAdapterWhenAsked) {
  NetTree tree;
  tree.Add("lo", 1, false, "00:00:00:00:00:00\n");
  tree.Add("enp1s0", 2, true, "00:1a:2b:3c:4d:5e\n");
  fs::create_directory(tree.Add("wlp2s0", 3, true, "aa:bb:cc:dd:ee:0f\n") / "wireless");
  fs::create_directory_symlink(tree.root() / "devices" / "phy0",
                               tree.Add("wlan1", 4, true, "aa:bb:cc:dd:ee:10\n") / "phy80211");
  tree.Add("enx001122", 5, true, "00:11:22:33:44:55\n");
  fs::create_directories(tree.root() / "bus" / "usb");
  fs::create_directory_symlink(tree.root() / "bus" / "usb",
                               tree.root() / "devices" / "enx001122" / "subsystem");
  tree.Add("enp9s0", 6, true, "00:11:22:33:44:66\n");
  fs::create_directories(tree.root() / "bus" / "pci");
  fs::create_directory_symlink(tree.root() / "bus" / "pci",
                               tree.root() / "devices" / "enp9s0" / "subsystem");

  SysfsSystemSource source(tree.net(), [] { return std::optional<std::string>("host"); });
  AdapterAddressList undescribed;
  ListAdapterAddresses(undescribed, source);
  EXPECT_TRUE(source.AdapterDescriptions().empty());

  source.DescribeAdapters(true);
  AdapterAddressList described;
  ListAdapterAddresses(described, source);
  EXPECT_EQ(described, undescribed);
  EXPECT_EQ(source.AdapterDescriptions(),
            (std::vector<AdapterDescription>{{u"enp1s0", AdapterKind::kWired},
                                             {u"wlp2s0", AdapterKind::kWireless},
                                             {u"wlan1", AdapterKind::kWireless},
                                             {u"enx001122", AdapterKind::kUsb},
                                             {u"enp9s0", AdapterKind::kWired}}));
  EXPECT_EQ(described, List(tree.net()));

  // A query that cannot be made describes nothing.
  SysfsSystemSource missing(tree.root() / "none", [] { return std::optional<std::string>("h"); });
  missing.DescribeAdapters(true);
  AdapterAddressList none;
  ListAdapterAddresses(none, missing);
  EXPECT_TRUE(missing.AdapterDescriptions().empty());
}

TEST(SysfsAdaptersTest, NoPhysicalAdapterGivesTheEmptyEntryOnly) {
  NetTree tree;
  tree.Add("lo", 1, false, "00:00:00:00:00:00\n");
  EXPECT_EQ(List(tree.net()), AdapterAddressList{u""});
}

// A licence is checked only against what the kernel itself reports: a tree
// of ordinary files (as a tmpfs or bind mount over /sys/class/net would be)
// is not, the kernel's own sysfs is when the process is in the machine's
// initial user namespace.
TEST(SysfsOriginTest, AMadeUpTreeIsNotTheOperatingSystems) {
  NetTree tree;
  tree.Add("enp1s0", 2, true, "00:1a:2b:3c:4d:5e\n");
  SysfsSystemSource source(tree.net(), [] { return std::optional<std::string>("host"); });
  const MachineReading reading = ReadMachine(source);
  ASSERT_TRUE(reading.complete());
  EXPECT_FALSE(reading.trusted());
  // What showed it, for the reason: the class folder itself is no sysfs.
  EXPECT_NE(reading.untrustedBy & kByMountedFiles, 0u);
  EXPECT_EQ(reading.mountedOver, tree.net().string());
}

TEST(SysfsOriginTest, TheKernelsOwnSysfsIs) {
  SysfsSystemSource source(kNetClassRoot, ReadHostName);
  const MachineReading reading = ReadMachine(source);
  if (!reading.complete()) GTEST_SKIP() << "this machine's adapters cannot be read";
  EXPECT_EQ(reading.trusted(), InInitialUserNamespace());
}

// The mount checks, on a fake tree that the checks are told lies on sysfs:
// the kernel's own mount IDs (or devices) are reported, except for the files
// a case says were borrowed from another mount.
struct MountCase {
  const char* label;
  // The file or folder of the tree (relative to the class folder; "" for it)
  // reported as lying elsewhere; nullptr: none.
  const char* borrowed;
  bool mountIds;  // whether the kernel tells mount IDs (Linux 5.8 and later)
  bool trusted;
  // What the reading names as mounted over the system's own, relative to
  // the class folder ("" for the folder itself, as when no adapter lies on
  // its mount); nullptr: nothing.
  const char* mountedOver;
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.label; }

const MountCase kMountCases[] = {
    {"NothingBorrowed", nullptr, true, true, nullptr},
    {"AddressBorrowed", "eth1/address", true, false, "eth1"},
    {"IfindexBorrowed", "eth1/ifindex", true, false, "eth1"},
    {"DeviceLinkBorrowed", "eth1/device", true, false, "eth1"},
    {"InterfaceFolderBorrowed", "eth1", true, false, "eth1"},
    {"ClassFolderBorrowed", "", true, false, ""},
    // A virtual interface is not listed: what lies under it does not count.
    {"VirtualInterfacesAddressBorrowed", "veth0/address", true, true, nullptr},
    // Without mount IDs the device of the file system tells.
    {"NoMountIdsNothingBorrowed", nullptr, false, true, nullptr},
    {"NoMountIdsAddressFromAnotherDevice", "eth1/address", false, false, "eth1"},
};

class MountCheckTest : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountCheckTest, EveryFileOnTheClassFoldersMount) {
  const MountCase& c = GetParam();
  NetTree tree;
  tree.Add("eth0", 2, true, "00:00:00:00:00:01\n");
  tree.Add("eth1", 3, true, "00:00:00:00:00:02\n");
  tree.Add("veth0", 4, false, "00:00:00:00:00:03\n");
  struct stat borrowed {};
  if (c.borrowed != nullptr) {
    ASSERT_EQ(lstat((tree.net() / c.borrowed).c_str(), &borrowed), 0) << c.borrowed;
  }
  FileChecks checks;
  checks.onFileSystem = [](int, unsigned long magic) { return magic == SYSFS_MAGIC; };
  checks.originOf = [&](int folder, const char* name, bool noFollow, FileOrigin& origin) {
    const int result = OriginOf(folder, name, noFollow, origin);
    if (result != 0) return result;
    if (c.borrowed != nullptr && origin.inode == borrowed.st_ino) {
      ++origin.mountId;
      ++origin.deviceMinor;
    }
    if (!c.mountIds) {
      origin.hasMountId = false;
      origin.mountId = 0;
    }
    return 0;
  };
  int namespaceAsked = 0;
  SysfsSystemSource source(
      tree.net(), [] { return std::optional<std::string>("host"); }, checks,
      [&] { return ++namespaceAsked > 0; });
  const MachineReading reading = ReadMachine(source);
  ASSERT_TRUE(reading.complete()) << ReadingFailureText(reading.failure);
  EXPECT_EQ(reading.adapters,
            (AdapterAddressList{u"", u"00:00:00:00:00:01", u"00:00:00:00:00:02"}));
  EXPECT_EQ(reading.trusted(), c.trusted);
  // What the reason names, the same from the library's own reading.
  const std::string mountedOver =
      c.mountedOver == nullptr ? ""
      : *c.mountedOver == '\0' ? tree.net().string()
                               : (tree.net() / c.mountedOver).string();
  const unsigned untrustedBy = c.trusted ? 0u : kByMountedFiles;
  EXPECT_EQ(reading.untrustedBy, untrustedBy);
  EXPECT_EQ(reading.mountedOver, mountedOver);
  FlatReading flat;
  ReadMachineFlat(tree.net().c_str(), checks, [] { return true; }, flat);
  ASSERT_TRUE(flat.complete());
  EXPECT_EQ(flat.trusted(), c.trusted);
  EXPECT_EQ(flat.untrustedBy, untrustedBy);
  EXPECT_EQ(flat.mountedOver(), mountedOver);
}

// Outside the machine's initial user namespace, the kernel's own files are
// no help: the reading says the namespace showed it, and names no file.
TEST(MountCheckTest, AnotherUserNamespaceIsToldApart) {
  NetTree tree;
  tree.Add("eth0", 2, true, "00:00:00:00:00:01\n");
  FileChecks checks;
  checks.onFileSystem = [](int, unsigned long magic) { return magic == SYSFS_MAGIC; };
  SysfsSystemSource source(
      tree.net(), [] { return std::optional<std::string>("host"); }, checks, [] { return false; });
  const MachineReading reading = ReadMachine(source);
  ASSERT_TRUE(reading.complete());
  EXPECT_FALSE(reading.trusted());
  EXPECT_EQ(reading.untrustedBy, static_cast<unsigned>(kByUserNamespace));
  EXPECT_EQ(reading.mountedOver, "");
  FlatReading flat;
  ReadMachineFlat(tree.net().c_str(), checks, [] { return false; }, flat);
  EXPECT_EQ(flat.untrustedBy, static_cast<unsigned>(kByUserNamespace));
  EXPECT_EQ(flat.mountedOver(), "");
}

INSTANTIATE_TEST_SUITE_P(Sysfs, MountCheckTest, ::testing::ValuesIn(kMountCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MountCheckTest, SameMountComparesMountIdsWhereBothAreKnown) {
  const FileOrigin a{true, 40, 0, 22, 1};
  EXPECT_TRUE(SameMount(a, FileOrigin{true, 40, 0, 22, 2}));
  EXPECT_FALSE(SameMount(a, FileOrigin{true, 41, 0, 22, 2}));  // a bind mount of the same sysfs
  EXPECT_TRUE(SameMount(a, FileOrigin{false, 0, 0, 22, 2}));  // older kernel: the device
  EXPECT_FALSE(SameMount(a, FileOrigin{false, 0, 0, 23, 2}));
}

// The user namespace, from uid_map, gid_map and setgroups as the kernel
// writes them.
struct FileText {
  int error;  // 0: read; ENOENT: missing; else: unreadable or borrowed
  const char* text;
  ProcFile file() const { return ProcFile::Of(error, text); }
};

struct UserNamespaceCase {
  const char* label;
  FileText uidMap, gidMap, setgroups;
  bool initial;
};

void PrintTo(const UserNamespaceCase& c, std::ostream* out) { *out << c.label; }

constexpr FileText kFullMap{0, "         0          0 4294967295\n"};
constexpr FileText kAllow{0, "allow\n"};
constexpr FileText kMissing{ENOENT, ""};

constexpr UserNamespaceCase kUserNamespaceCases[] = {
    {"Initial", kFullMap, kFullMap, kAllow, true},
    {"InitialBeforeSetgroups", kFullMap, kFullMap, kMissing, true},
    {"KernelWithoutUserNamespaces", kMissing, kMissing, kMissing, true},
    {"PlainColumns", {0, "0 0 4294967295"}, {0, "0 0 4294967295\n"}, {0, "allow"}, true},
    {"RootMappedToAUser", {0, "         0       1000          1\n"}, kFullMap, kAllow, false},
    {"EmptyMapNotSetUpYet", {0, ""}, kFullMap, kAllow, false},
    {"GroupsMapped", kFullMap, {0, "         0       1000          1\n"}, kAllow, false},
    {"SetgroupsDenied", kFullMap, kFullMap, {0, "deny\n"}, false},
    {"TwoLines", {0, "0 0 1\n1 1 4294967294\n"}, kFullMap, kAllow, false},
    {"OneIdShort", {0, "0 0 4294967294\n"}, kFullMap, kAllow, false},
    {"TrailingText", {0, "0 0 4294967295 x\n"}, kFullMap, kAllow, false},
    {"TooLongANumber", {0, "0 0 04294967295\n"}, kFullMap, kAllow, false},
    {"UidMapUnreadable", {EACCES, ""}, kFullMap, kAllow, false},
    {"UidMapBorrowed", {EXDEV, "0 0 4294967295\n"}, kFullMap, kAllow, false},
    {"GidMapMissingAlone", kFullMap, kMissing, kAllow, false},
    {"UidMapMissingAlone", kMissing, kFullMap, kAllow, false},
};

class UserNamespaceTest : public ::testing::TestWithParam<UserNamespaceCase> {};

TEST_P(UserNamespaceTest, JudgedAsTheKernelWritesTheFiles) {
  const UserNamespaceCase& c = GetParam();
  EXPECT_EQ(IsInitialUserNamespace(c.uidMap.file(), c.gidMap.file(), c.setgroups.file()),
            c.initial);
}

INSTANTIATE_TEST_SUITE_P(ProcSelf, UserNamespaceTest, ::testing::ValuesIn(kUserNamespaceCases),
                         [](const auto& info) { return std::string(info.param.label); });

// /proc read as a fake tree said to be procfs: "self", and the files in it,
// must lie on the mount of /proc itself.
struct ProcTreeCase {
  const char* label;
  void (*shape)(const fs::path& proc);
  const char* borrowed;  // relative to the tree; nullptr: nothing borrowed
  bool initial;
};

void PrintTo(const ProcTreeCase& c, std::ostream* out) { *out << c.label; }

void InitialSelf(const fs::path& proc) {
  fs::create_directories(proc / "1234");
  fs::create_directory_symlink("1234", proc / "self");
  NetTree::Write(proc / "1234" / "uid_map", "         0          0 4294967295\n");
  NetTree::Write(proc / "1234" / "gid_map", "         0          0 4294967295\n");
  NetTree::Write(proc / "1234" / "setgroups", "allow\n");
}

const ProcTreeCase kProcTreeCases[] = {
    {"Initial", InitialSelf, nullptr, true},
    {"UidMapBorrowed", InitialSelf, "1234/uid_map", false},
    {"GidMapBorrowed", InitialSelf, "1234/gid_map", false},
    {"SetgroupsBorrowed", InitialSelf, "1234/setgroups", false},
    {"SelfFolderBorrowed", InitialSelf, "1234", false},
    // The /proc of another process namespace: no "self" for this process.
    {"SelfLeadsNowhere",
     [](const fs::path& proc) { fs::create_directory_symlink("1234", proc / "self"); }, nullptr,
     false},
    {"NoSelf", [](const fs::path& proc) { fs::create_directories(proc / "1234"); }, nullptr,
     false},
    {"NoUserNamespacesInTheKernel",
     [](const fs::path& proc) {
       fs::create_directories(proc / "1234");
       fs::create_directory_symlink("1234", proc / "self");
     },
     nullptr, true},
};

class ProcTreeTest : public ::testing::TestWithParam<ProcTreeCase> {};

TEST_P(ProcTreeTest, ReadsSelfFromTheMountOfProc) {
  const ProcTreeCase& c = GetParam();
  NetTree tree;
  const fs::path proc = tree.root() / "proc";
  fs::create_directories(proc);
  c.shape(proc);
  struct stat borrowed {};
  if (c.borrowed != nullptr) {
    ASSERT_EQ(lstat((proc / c.borrowed).c_str(), &borrowed), 0) << c.borrowed;
  }
  FileChecks checks;
  checks.onFileSystem = [](int, unsigned long magic) { return magic == PROC_SUPER_MAGIC; };
  checks.originOf = [&](int folder, const char* name, bool noFollow, FileOrigin& origin) {
    const int result = OriginOf(folder, name, noFollow, origin);
    if (result == 0 && c.borrowed != nullptr && origin.inode == borrowed.st_ino) {
      ++origin.mountId;
      ++origin.deviceMinor;
    }
    return result;
  };
  EXPECT_EQ(InInitialUserNamespaceAt(proc.c_str(), checks), c.initial);
  // Not procfs at all.
  FileChecks notProc = checks;
  notProc.onFileSystem = [](int, unsigned long) { return false; };
  EXPECT_FALSE(InInitialUserNamespaceAt(proc.c_str(), notProc));
}

INSTANTIATE_TEST_SUITE_P(ProcSelf, ProcTreeTest, ::testing::ValuesIn(kProcTreeCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SysfsAdaptersTest, NoNetClassFolderIsAFailedQuery) {
  NetTree tree;
  EXPECT_TRUE(List(tree.root() / "missing").empty());
}

// A class folder that cannot be opened fails the query with the system's
// own word on it, in both readings, so that a person can be told why.
struct UnlistableCase {
  const char* label;
  const char* folder;  // under the tree's root
  int error;
};

class UnlistableFolderTest : public ::testing::TestWithParam<UnlistableCase> {};

TEST_P(UnlistableFolderTest, SaysWhatTheSystemSaid) {
  const UnlistableCase& c = GetParam();
  NetTree tree;
  tree.Add("eth0", 2, true, "00:00:00:00:00:01\n");
  NetTree::Write(tree.root() / "plain-file", "not a folder\n");
  const fs::path root = tree.root() / c.folder;

  SysfsSystemSource source(root, [] { return std::optional<std::string>("host"); });
  const MachineReading reading = ReadMachine(source);
  FlatReading flat;
  ReadMachineFlat(root.c_str(), FileChecks{}, [] { return true; }, flat);
  for (const auto& [which, failure, error] : {std::tuple("source", reading.failure, reading.error),
                                              std::tuple("flat", flat.failure, flat.error)}) {
    EXPECT_EQ(failure, ReadingFailure::kQueryFailed) << which;
    ASSERT_TRUE(error.known()) << which;
    EXPECT_STREQ(error.call, "opening the network class folder") << which;
    EXPECT_EQ(error.code, c.error) << which;
  }
}

INSTANTIATE_TEST_SUITE_P(Sysfs, UnlistableFolderTest,
                         ::testing::Values(UnlistableCase{"Missing", "missing", ENOENT},
                                           UnlistableCase{"NotAFolder", "plain-file", ENOTDIR}),
                         [](const auto& info) { return std::string(info.param.label); });

// Interfaces whose attributes cannot be read, as while a device is being
// removed, or that are not all there yet, as while one is being added: each
// case spoils one interface of three, and the others must still be listed in
// their places.
struct UnreadableCase {
  const char* label;
  void (*spoil)(NetTree& tree, const fs::path& eth1);
  AdapterAddressList expected;  // empty: the query failed
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.label; }

// Reading this link fails with an I/O error, as a vanishing attribute does.
void LinkToFailingRead(const fs::path& at) {
  fs::remove(at);
  fs::create_symlink("/proc/self/mem", at);
}

void ReplaceWithFolder(const fs::path& at) {
  fs::remove(at);
  fs::create_directory(at);
}

const std::vector<UnreadableCase> kUnreadableCases = {
    // The kernel makes an interface's folder and device link before its
    // attributes: caught then, the interface is left out, not listed empty.
    {"AddressNotThereYet", [](NetTree&, const fs::path& eth1) { fs::remove(eth1 / "address"); },
     {u"", u"00:00:00:00:00:01", u"00:00:00:00:00:03"}},
    {"IfindexNotThereYet", [](NetTree&, const fs::path& eth1) { fs::remove(eth1 / "ifindex"); },
     {u"", u"00:00:00:00:00:01", u"00:00:00:00:00:03"}},
    // An address that is there but cannot be read keeps its place, empty.
    {"AddressIsAFolder", [](NetTree&, const fs::path& eth1) { ReplaceWithFolder(eth1 / "address"); },
     {u"", u"00:00:00:00:00:01", u"", u"00:00:00:00:00:03"}},
    {"AddressReadFails", [](NetTree&, const fs::path& eth1) { LinkToFailingRead(eth1 / "address"); },
     {u"", u"00:00:00:00:00:01", u"", u"00:00:00:00:00:03"}},
    {"IfindexIsAFolder", [](NetTree&, const fs::path& eth1) { ReplaceWithFolder(eth1 / "ifindex"); },
     {u"", u"00:00:00:00:00:01", u"00:00:00:00:00:03", u"00:00:00:00:00:02"}},
    {"IfindexReadFails", [](NetTree&, const fs::path& eth1) { LinkToFailingRead(eth1 / "ifindex"); },
     {u"", u"00:00:00:00:00:01", u"00:00:00:00:00:03", u"00:00:00:00:00:02"}},
    // Listed, then gone: the class entry points at a device folder that no
    // longer exists.
    {"FolderVanished",
     [](NetTree& tree, const fs::path& eth1) {
       fs::remove_all(eth1);
       fs::create_directory_symlink(tree.root() / "devices" / "gone" / "net" / "eth1", eth1);
     },
     {u"", u"00:00:00:00:00:01", u"00:00:00:00:00:03"}},
    {"DeviceLinkVanished", [](NetTree&, const fs::path& eth1) { fs::remove(eth1 / "device"); },
     {u"", u"00:00:00:00:00:01", u"00:00:00:00:00:03"}},
    {"ClassFolderUnlistable", [](NetTree& tree, const fs::path&) { fs::remove_all(tree.net()); },
     {}},
};

class UnreadableInterfaceTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableInterfaceTest, SpoilsNoOtherEntry) {
  NetTree tree;
  tree.Add("eth0", 2, true, "00:00:00:00:00:01\n");
  const fs::path eth1 = tree.Add("eth1", 3, true, "00:00:00:00:00:02\n");
  tree.Add("eth2", 4, true, "00:00:00:00:00:03\n");
  GetParam().spoil(tree, eth1);
  EXPECT_EQ(List(tree.net()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sysfs, UnreadableInterfaceTest, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Two adapters whose folders keep swapping names while the tree is read, as
// when udev renames interfaces: every complete reading must list each adapter
// exactly once, with its own ifindex and address (A has ifindex 2, B ifindex
// 3, so A's address comes first). A reading may instead fail part-way when
// the names never hold still long enough, but never succeed with a wrong
// list.
struct SwapCase {
  const char* label;
  // Swaps the names of folders `a` and `b` once; `spare` is a free name.
  void (*swap)(const fs::path& a, const fs::path& b, const fs::path& spare);
};

void SwapInPlace(const fs::path& a, const fs::path& b, const fs::path&) {
  ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
}

void SwapThroughSpareName(const fs::path& a, const fs::path& b, const fs::path& spare) {
  ASSERT_EQ(rename(a.c_str(), spare.c_str()), 0);
  ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);
  ASSERT_EQ(rename(spare.c_str(), b.c_str()), 0);
}

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.label; }

const SwapCase kSwapCases[] = {
    {"Exchange", SwapInPlace},
    {"ThroughSpareName", SwapThroughSpareName},
};

class RenameRaceTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(RenameRaceTest, EachAdapterOnceWithItsOwnAttributes) {
  NetTree tree;
  tree.Add("lo", 1, false, "00:00:00:00:00:00\n");
  const fs::path a = tree.Add("ethA", 2, true, "00:00:00:00:00:0a\n");
  const fs::path b = tree.Add("ethB", 3, true, "00:00:00:00:00:0b\n");
  const AdapterAddressList expected{u"", u"00:00:00:00:00:0A", u"00:00:00:00:00:0B"};
  ASSERT_EQ(List(tree.net()), expected);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop.load()) {
      GetParam().swap(a, b, tree.net() / "ethSpare");
      swaps.fetch_add(1);
    }
  });
  while (swaps.load() == 0) std::this_thread::yield();  // swapping has begun
  constexpr int kReadings = 2000;
  int right = 0;
  int wrong = 0;
  MachineReading firstWrong;
  for (int i = 0; i < kReadings; ++i) {
    SysfsSystemSource source(tree.net(), [] { return std::optional<std::string>("host"); });
    MachineReading reading = ReadMachine(source);
    if (reading.complete() && reading.adapters == expected) {
      ++right;
    } else if (reading.failure != ReadingFailure::kFailedPartWay && wrong++ == 0) {
      firstWrong = std::move(reading);
    }
  }
  stop.store(true);
  swapper.join();
  EXPECT_EQ(wrong, 0) << "readings out of " << kReadings << " with an adapter missing, twice or "
                      << "with another's address, e.g. "
                      << ::testing::PrintToString(firstWrong.adapters) << " "
                      << ReadingFailureText(firstWrong.failure);
  EXPECT_GT(right, 0) << "no reading out of " << kReadings << " was complete";
  EXPECT_GT(swaps.load(), 1) << "the names never swapped while the tree was read";
}

INSTANTIATE_TEST_SUITE_P(Sysfs, RenameRaceTest, ::testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Names that never hold still (here two names for one folder, as a rename
// between opening the two would give) fail the query rather than list one
// adapter twice.
TEST(SysfsAdaptersTest, NamesThatNeverHoldStillFailTheQuery) {
  NetTree tree;
  tree.Add("eth0", 2, true, "00:00:00:00:00:01\n");
  fs::create_directory_symlink(tree.net() / "eth0", tree.net() / "eth1");
  SysfsSystemSource source(tree.net(), [] { return std::optional<std::string>("host"); });
  const MachineReading reading = ReadMachine(source);
  EXPECT_EQ(reading.failure, ReadingFailure::kFailedPartWay) << ReadingFailureText(reading.failure);
  EXPECT_EQ(reading.adapters, AdapterAddressList{u""});
}

// A process that runs out of descriptors while reading must not mistake that
// for adapters without an address: the query fails as a whole.
TEST(SysfsAdaptersTest, RunningOutOfDescriptorsFailsTheQuery) {
  NetTree tree;
  tree.Add("eth0", 2, true, "00:00:00:00:00:01\n");
  tree.Add("eth1", 3, true, "00:00:00:00:00:02\n");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  // Two more descriptors may be opened: the class folder's listing and an
  // interface's folder take them, and opening its first attribute runs
  // short. (With none to spare when the failure is caught, the
  // UndefinedBehaviorSanitizer's own checks would fail for want of one.)
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  SysfsSystemSource source(tree.net(), [] { return std::optional<std::string>("host"); });
  const MachineReading reading = ReadMachine(source);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(reading.failure, ReadingFailure::kShortOfResources)
      << ReadingFailureText(reading.failure);
  EXPECT_EQ(reading.adapters, AdapterAddressList{});
  EXPECT_STREQ(reading.error.call, "opening an adapter's attribute");
  EXPECT_EQ(reading.error.code, EMFILE);
  // With descriptors to spare the same tree lists both adapters.
  EXPECT_EQ(List(tree.net()), (AdapterAddressList{u"", u"00:00:00:00:00:01", u"00:00:00:00:00:02"}));
}

struct NameCase {
  std::string host;
  std::u16string name;
};

class ComputerNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ComputerNameTest, ReadsAsWindowsReportsIt) {
  EXPECT_EQ(ComputerNameFromHostName(GetParam().host), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, ComputerNameTest,
    ::testing::Values(NameCase{"srv1", u"SRV1"}, NameCase{"office-pc.corp.example", u"OFFICE-PC"},
                      NameCase{"Mixed_Case9", u"MIXED_CASE9"},
                      NameCase{"averyveryverylonghostname", u"AVERYVERYVERYLO"},  // 15 at most
                      NameCase{".hidden", u""}, NameCase{"", u""},
                      NameCase{"caf\xC3\xA9", u"CAF\u00E9"},  // only a-z are upper-cased
                      NameCase{"bad\xFFname", u"BAD\uFFFDNAME"},
                      // A pair that would be cut in half is dropped whole.
                      NameCase{"abcdefghijklmn\xF0\x9F\x98\x80", u"ABCDEFGHIJKLMN"}));

TEST(ComputerNameTest, AnUnreadableHostNameIsToldApartFromAnEmptyOne) {
  SysfsSystemSource unreadable("/nonexistent", [] { return std::optional<std::string>(); });
  EXPECT_EQ(unreadable.ComputerName(), std::nullopt);
  SysfsSystemSource empty("/nonexistent", [] { return std::optional<std::string>(""); });
  EXPECT_EQ(empty.ComputerName(), std::u16string());
}

}  // namespace
}  // namespace sysid::sysfs
