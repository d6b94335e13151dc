#include "sysid/linux/sysfs_source.h"

#include "sysid/linux/kernel_origin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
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

AdapterAddressList List(const fs::path& root) {
  SysfsSystemSource source(root, [] { return std::optional<std::string>("host"); });
  AdapterAddressList list;
  ListAdapterAddresses(list, source);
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
}

TEST(SysfsOriginTest, TheKernelsOwnSysfsIs) {
  SysfsSystemSource source(kNetClassRoot, ReadHostName);
  const MachineReading reading = ReadMachine(source);
  if (!reading.complete()) GTEST_SKIP() << "this machine's adapters cannot be read";
  EXPECT_EQ(reading.trusted(), InInitialUserNamespace());
}

TEST(SysfsAdaptersTest, NoNetClassFolderIsAFailedQuery) {
  NetTree tree;
  EXPECT_TRUE(List(tree.root() / "missing").empty());
}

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
