#include "sysid/machine/reading.h"

#include <gtest/gtest.h>

#include "tests/fake_source.h"

namespace sysid {
namespace {

using fakes::FakeSystemSource;
using Addresses = std::vector<std::optional<std::u16string>>;

TEST(ListAdapterAddressesTest, EmptyEntryThenEachAddressInQueryOrder) {
  FakeSystemSource source;
  source.adapters = {u"00:1A:2B:3C:4D:5E", std::nullopt, u"aa:bb", u"aa:bb"};
  AdapterAddressList list;
  ListAdapterAddresses(list, source);
  // A null address keeps its place; duplicates are kept.
  EXPECT_EQ(list, (AdapterAddressList{u"", u"00:1A:2B:3C:4D:5E", u"", u"aa:bb", u"aa:bb"}));
}

TEST(ListAdapterAddressesTest, NoPhysicalAdapterLeavesTheEmptyEntryAlone) {
  FakeSystemSource source;
  AdapterAddressList list;
  ListAdapterAddresses(list, source);
  EXPECT_EQ(list, AdapterAddressList{u""});
}

// An error answer and an exception at the start must end alike: the call returns normally and adds
// not even the leading empty entry. A machine without adapters, by contrast, gives that one entry.
TEST(ListAdapterAddressesTest, AFailedQueryAppendsNothing) {
  for (const bool raises : {false, true}) {
    FakeSystemSource source;
    source.adapters = {u"00:1A:2B:3C:4D:5E"};
    source.openFails = !raises;
    source.throwAtOpen = raises;
    AdapterAddressList list{u"kept"};
    ListAdapterAddresses(list, source);
    EXPECT_EQ(list, AdapterAddressList{u"kept"}) << "raises " << raises;
  }
}

TEST(ListAdapterAddressesTest, AFailurePartWayKeepsWhatWasRead) {
  FakeSystemSource source;
  source.adapters = {u"11", u"22", u"33"};
  // Counts from zero: u"11" and u"22" come through and u"33" fails.
  source.failAt = 2;
  AdapterAddressList list;
  ListAdapterAddresses(list, source);
  EXPECT_EQ(list, (AdapterAddressList{u"", u"11", u"22"}));
}

// The call does not clear the list, so a second one adds another empty entry. Index 1 means the
// first adapter only if the list started out empty.
TEST(ListAdapterAddressesTest, AppendsAfterWhatTheListHolds) {
  FakeSystemSource source;
  source.adapters = {u"11"};
  AdapterAddressList list;
  ListAdapterAddresses(list, source);
  ListAdapterAddresses(list, source);
  EXPECT_EQ(list, (AdapterAddressList{u"", u"11", u"", u"11"}));
}

struct ComposeCase {
  const char* label;
  Addresses adapters;
  std::u16string name;
  // Counts in the list with its leading empty entry: with kTwo, 0 is that entry, 1 and 2 are the
  // addresses and 3 is past the end.
  std::int64_t index;
  std::u16string systemId;
};

class ComposeSystemIdTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeSystemIdTest, ComposesCharacterForCharacter) {
  const ComposeCase& c = GetParam();
  FakeSystemSource source;
  source.adapters = c.adapters;
  source.name = c.name;
  EXPECT_EQ(ComposeSystemId(c.index, source), c.systemId);
  EXPECT_EQ(source.queries, 1) << "each System Id is composed from a fresh query";

  // The same entry of a list the caller holds composes the same.
  AdapterAddressList held{u""};
  // A null address must become an empty entry, not be skipped, or c.index could name a different
  // entry here than in the queried list.
  for (const auto& address : c.adapters) held.push_back(address.value_or(u""));
  EXPECT_EQ(ComposeSystemIdFromList(held, c.index, c.name), c.systemId);
}

const Addresses kOne = {u"00:1A:2B:3C:4D:5E"};
const Addresses kTwo = {u"00:1A:2B:3C:4D:5E", u"aa:bb:cc:dd:ee:ff"};

// The expected endings fit eight dashes, one after each group of four; those left over pile up at
// the end and cancel in pairs. SRV1 gives 12 + 8 = 20 characters, with four dashes inside and four
// at the end, so none is left there. A gives 12 + 2 = 14, with three inside and five at the end,
// so one is left. In Long the eighth dash follows 494A and the rest stays in one piece.
INSTANTIATE_TEST_SUITE_P(
    Examples, ComposeSystemIdTest,
    ::testing::Values(
        ComposeCase{"Srv1", kOne, u"SRV1", 1, u"001A-2B3C-4D5E-5352-5631"},
        ComposeCase{"Accounts", kOne, u"ACCOUNTS", 1, u"001A-2B3C-4D5E-4143-434F-554E-5453"},
        ComposeCase{"OfficePc", kOne, u"OFFICE-PC", 1, u"001A-2B3C-4D5E-4F46-4649-4345-2D50-43-"},
        ComposeCase{"A", kOne, u"A", 1, u"001A-2B3C-4D5E-41-"},
        ComposeCase{"Ab", kOne, u"AB", 1, u"001A-2B3C-4D5E-4142-"},
        ComposeCase{"Abc", kOne, u"ABC", 1, u"001A-2B3C-4D5E-4142-43"},
        ComposeCase{"Long", kOne, u"ABCDEFGHIJKLMNO", 1,
                    u"001A-2B3C-4D5E-4142-4344-4546-4748-494A-4B4C4D4E4F"},
        ComposeCase{"EntryZero", kOne, u"OFFICE-PC", 0, u"4F46-4649-4345-2D50-43"},
        // The address's letters keep their case; only colons go.
        ComposeCase{"SecondAdapter", kTwo, u"AB", 2, u"aabb-ccdd-eeff-4142-"},
        // A wide character gives three hex digits and shifts the groups.
        ComposeCase{"WideName", kOne, u"\u0416A", 1, u"001A-2B3C-4D5E-4164-1"},
        ComposeCase{"AdapterWithoutAddress", {std::nullopt}, u"SRV1", 1, u"5352-5631-"},
        ComposeCase{"Index-1", kTwo, u"SRV1", -1, u"SystemIdInvalid"},
        ComposeCase{"PastTheEnd", kTwo, u"SRV1", 3, u"SystemIdInvalid"},
        ComposeCase{"NoAdapterIndex1", {}, u"SRV1", 1, u"SystemIdInvalid"},
        ComposeCase{"HugeIndex", kOne, u"SRV1", INT64_MAX, u"SystemIdInvalid"}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) {
        // GoogleTest takes only letters, digits and underscores in a test name, so the label
        // Index-1 becomes IndexM1.
        if (c == '-') c = 'M';
      }
      return name;
    });

TEST(ComposeSystemIdFailureTest, AFailedQueryIsInvalid) {
  FakeSystemSource source;
  source.adapters = kOne;
  source.openFails = true;
  // Entry 0 exists after a successful query, so the marker comes from the failure and not from an
  // index out of range.
  EXPECT_EQ(ComposeSystemId(0, source), u"SystemIdInvalid");
  source.openFails = false;
  source.throwAtOpen = true;
  EXPECT_EQ(ComposeSystemId(0, source), u"SystemIdInvalid");
}

TEST(ComposeSystemIdFailureTest, AnUnreadableNameLeavesTheAddressAlone) {
  FakeSystemSource source;
  source.adapters = kOne;
  source.nameThrows = true;
  EXPECT_EQ(ComposeSystemId(1, source), u"001A-2B3C-4D5E");
  // With the empty entry as well nothing is left: the empty text, not the marker.
  EXPECT_EQ(ComposeSystemId(0, source), u"");
  source.nameThrows = false;
  source.name.clear();
  EXPECT_EQ(ComposeSystemId(0, source), u"");
}

}  // namespace
}  // namespace sysid

namespace sysid {
namespace {

using fakes::FakeSystemSource;

// The kShort faults strike at the open, part way and at the name like the others, yet are expected
// as kShortOfResources at all three points: that cause goes before the step that failed.
enum class Fault { kNone, kOpenFails, kOpenRaises, kReportedPartWay, kRaisedPartWay, kNameFails,
                   kNameRaises, kShortAtOpen, kShortPartWay, kShortAtName };

struct ReadingCase {
  const char* label;
  Fault fault;
  ReadingFailure failure;
  AdapterAddressList adapters;  // what the reading holds
  std::u16string name;
};

class ReadMachineTest : public ::testing::TestWithParam<ReadingCase> {};

// Every way a reading can fail is named, and what was read before it is kept
// (the window shows the list as far as it got).
TEST_P(ReadMachineTest, NamesTheCauseAndKeepsWhatWasRead) {
  const ReadingCase& c = GetParam();
  FakeSystemSource source;
  source.adapters = {u"11", u"22", u"33"};
  source.name = u"SRV1";
  switch (c.fault) {
    case Fault::kNone: break;
    case Fault::kOpenFails: source.openFails = true; break;
    // The fallthroughs set two flags for one fault, so the order of the cases matters:
    // kShortAtOpen is kOpenRaises with failShort added.
    case Fault::kShortAtOpen: source.failShort = true; [[fallthrough]];
    case Fault::kOpenRaises: source.throwAtOpen = true; break;
    case Fault::kReportedPartWay: source.failReported = true; [[fallthrough]];
    case Fault::kRaisedPartWay: source.failAt = 2; break;
    case Fault::kShortPartWay: source.failAt = 2; source.failShort = true; break;
    case Fault::kNameFails: source.nameFails = true; break;
    case Fault::kShortAtName: source.failShort = true; [[fallthrough]];
    case Fault::kNameRaises: source.nameThrows = true; break;
  }
  const MachineReading reading = ReadMachine(source);
  EXPECT_EQ(reading.failure, c.failure);
  EXPECT_EQ(reading.complete(), c.failure == ReadingFailure::kNone);
  EXPECT_EQ(reading.adapters, c.adapters);
  // The name is read even after the addresses failed: OpenFails expects no adapters, yet SRV1.
  EXPECT_EQ(reading.computerName, c.name);
  EXPECT_EQ(ReadingFailureText(reading.failure).empty(), reading.complete());
}

// Both lists start with the empty entry; the failures at the open expect {} instead, without even
// that entry.
const AdapterAddressList kAll{u"", u"11", u"22", u"33"};
const AdapterAddressList kTwoRead{u"", u"11", u"22"};

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadMachineTest,
    ::testing::Values(
        ReadingCase{"Complete", Fault::kNone, ReadingFailure::kNone, kAll, u"SRV1"},
        ReadingCase{"OpenFails", Fault::kOpenFails, ReadingFailure::kQueryFailed, {}, u"SRV1"},
        ReadingCase{"OpenRaises", Fault::kOpenRaises, ReadingFailure::kQueryFailed, {}, u"SRV1"},
        ReadingCase{"ReportedPartWay", Fault::kReportedPartWay, ReadingFailure::kFailedPartWay,
                    kTwoRead, u"SRV1"},
        ReadingCase{"RaisedPartWay", Fault::kRaisedPartWay, ReadingFailure::kFailedPartWay,
                    kTwoRead, u"SRV1"},
        ReadingCase{"NameFails", Fault::kNameFails, ReadingFailure::kNameUnreadable, kAll, u""},
        ReadingCase{"NameRaises", Fault::kNameRaises, ReadingFailure::kNameUnreadable, kAll, u""},
        ReadingCase{"ShortAtOpen", Fault::kShortAtOpen, ReadingFailure::kShortOfResources, {},
                    u"SRV1"},
        ReadingCase{"ShortPartWay", Fault::kShortPartWay, ReadingFailure::kShortOfResources,
                    kTwoRead, u"SRV1"},
        ReadingCase{"ShortAtName", Fault::kShortAtName, ReadingFailure::kShortOfResources, kAll,
                    u""}),
    [](const auto& info) { return std::string(info.param.label); });

// The marker is held without memory: composing it needs none.
TEST(SystemIdTextTest, TheMarkerNeedsNoText) {
  const SystemIdText marker;
  EXPECT_FALSE(marker.valid());
  EXPECT_EQ(marker, kSystemIdInvalid);
  // An empty id is valid: ComposeSystemId gives one for entry 0 with an unreadable name. Use
  // valid(), not emptiness, to detect a failure.
  const SystemIdText empty{std::u16string()};
  EXPECT_TRUE(empty.valid());
  EXPECT_EQ(empty, u"");
}

}  // namespace
}  // namespace sysid
