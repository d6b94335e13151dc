#include "sysid/machine/win/wmi_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/win/fake_wmi.h"

namespace sysid::win {

using Microsoft::WRL::ComPtr;
namespace {

using fakes::FakeEnumerator;
using fakes::FakeObject;
using fakes::Log;

// Selects the single step that fails in a FakeWmi; the steps before it still succeed, so a case
// shows what has been collected and must be released by then.
enum class Fail {
  kNothing,
  kCreateLocator,
  kConnectServer,
  kExecQuery,
  kNewEnum,
  kNoEnumerator,   // _NewEnum answers an object that is no IEnumVARIANT
  kNextSecond,     // the enumerator fails when fetching the second adapter
  kSecondAddress,  // reading the second adapter's MACAddress fails
};

// The scripting object model the locator leads to, with every step able to fail.
class FakeWmi {
 public:
  // `failure` is what the step that `fail` names answers.
  FakeWmi(std::vector<std::optional<std::wstring>> addresses, Fail fail,
          HRESULT failure = E_FAIL)
      : enumerator_(log, items_) {
    // Each answer hands out the object the next step is called on, so a failure here keeps the
    // later objects from being reached.
    locator_.On(L"ConnectServer", Answer(services_, fail == Fail::kConnectServer, failure));
    services_.On(L"ExecQuery", Answer(objectSet_, fail == Fail::kExecQuery, failure));
    // Written out rather than built by Answer because it has two ways to go wrong: the call itself
    // fails, or it succeeds with an object that cannot enumerate.
    objectSet_.On(L"_NewEnum", [this, fail, failure](VARIANT* result) -> HRESULT {
      if (fail == Fail::kNewEnum) return failure;
      result->vt = VT_UNKNOWN;
      result->punkVal = fail == Fail::kNoEnumerator ? static_cast<IUnknown*>(&notAnEnumerator_)
                                                     : static_cast<IUnknown*>(&enumerator_);
      // A VARIANT handed out carries a reference of its own, which the receiver releases. Without
      // this AddRef that release would take the fake's own reference.
      result->punkVal->AddRef();
      return S_OK;
    });
    if (fail == Fail::kNextSecond) {
      // Counted from 0: the first adapter is delivered and the fetch of the second answers
      // `failure`. With S_OK as `failure`, the fetch claims success but hands out nothing.
      enumerator_.failAt = 1;
      enumerator_.failWith = failure;
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      auto adapter = std::make_unique<FakeObject>(L"adapter" + std::to_wstring(i), log);
      const bool fails = fail == Fail::kSecondAddress && i == 1;
      adapter->On(L"MACAddress", [address = addresses[i], fails, failure](VARIANT* result) -> HRESULT {
        if (fails) return failure;
        // An adapter without an address is not an error: it answers VT_NULL, and the tests expect
        // an empty entry in its place.
        if (!address) {
          result->vt = VT_NULL;
        } else {
          result->vt = VT_BSTR;
          result->bstrVal = SysAllocStringLen(address->data(), address->size());
        }
        return S_OK;
      });
      // Take the raw pointer before the move below empties `adapter`. The object itself stays
      // where it is, so the pointer remains valid while adapters_ owns it.
      items_.push_back(adapter.get());
      adapters_.push_back(std::move(adapter));
    }
    // Kept in fields because the locator is created only when the source calls the factory, after
    // this constructor has returned.
    failCreate_ = fail == Fail::kCreateLocator;
    failure_ = failure;
  }

  // Gives adapter `i` the members a description reads: NetConnectionID and
  // PNPDeviceID as texts, AdapterTypeID as a number (as the service gives
  // them).
  void Describe(std::size_t i, const std::wstring& connection, std::int32_t typeId,
                const std::wstring& device) {
    const auto text = [](std::wstring value) {
      return [value](VARIANT* result) -> HRESULT {
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return S_OK;
      };
    };
    adapters_[i]->On(L"NetConnectionID", text(connection));
    adapters_[i]->On(L"PNPDeviceID", text(device));
    adapters_[i]->On(L"AdapterTypeID", [typeId](VARIANT* result) -> HRESULT {
      result->vt = VT_I4;
      result->lVal = typeId;
      return S_OK;
    });
  }

  // The returned function holds `this`, so the FakeWmi must outlive the source that uses it; the
  // tests declare it first for that reason.
  LocatorFactory Factory() {
    return [this](ComPtr<IDispatch>& locator) -> HRESULT {
      log.push_back(L"create locator");
      if (failCreate_) return failure_;
      // Assigning a raw pointer to a ComPtr adds a reference, so the caller's release balances it.
      locator = static_cast<IDispatch*>(&locator_);
      return S_OK;
    };
  }

  // Every reference the code under test took has been given back.
  std::wstring Leaks() const {
    // Call it while the source still exists, as the tests do: references then have to be gone when
    // the reading ends, not merely when the source is destroyed. A count of 1 is the fake's own; a
    // services object left at 2 gives "services holds 2; ".
    std::wstring leaks;
    const auto check = [&](const wchar_t* name, ULONG refs) {
      if (refs != 1) leaks += std::wstring(name) + L" holds " + std::to_wstring(refs) + L"; ";
    };
    check(L"locator", locator_.refs());
    check(L"services", services_.refs());
    check(L"object set", objectSet_.refs());
    check(L"enumerator", enumerator_.refs());
    check(L"non-enumerator", notAnEnumerator_.refs());
    for (const auto& adapter : adapters_) check(L"adapter", adapter->refs());
    return leaks;
  }

  Log log;

 private:
  // On failure the VARIANT is left untouched and no reference is added, so the caller has nothing
  // to release.
  static FakeObject::Answer Answer(FakeObject& object, bool fails, HRESULT failure) {
    return [&object, fails, failure](VARIANT* result) -> HRESULT {
      if (fails) return failure;
      result->vt = VT_DISPATCH;
      result->pdispVal = &object;
      object.AddRef();
      return S_OK;
    };
  }

  FakeObject locator_{L"locator", log};
  FakeObject services_{L"services", log};
  FakeObject objectSet_{L"objects", log};
  FakeObject notAnEnumerator_{L"not-an-enumerator", log};
  // Declared before enumerator_, which is constructed with it while it is still empty; the
  // constructor body adds the adapters afterwards.
  std::vector<FakeObject*> items_;
  FakeEnumerator enumerator_;
  std::vector<std::unique_ptr<FakeObject>> adapters_;
  bool failCreate_ = false;
  HRESULT failure_ = E_FAIL;
};

// The missing address in the middle and the repeated one at the end show that entries are neither
// skipped nor merged: three adapters give four entries, counting the empty one in front.
const std::vector<std::optional<std::wstring>> kThreeAdapters = {
    L"00:1A:2B:3C:4D:5E", std::nullopt, L"00:1A:2B:3C:4D:5E"};

TEST(WmiSourceTest, CallsTheScriptingObjectsByNameWithTheFixedArguments) {
  FakeWmi wmi(kThreeAdapters, Fail::kNothing);
  WmiSystemSource source(wmi.Factory());
  AdapterAddressList list;
  ListAdapterAddresses(list, source);

  EXPECT_EQ(list, (AdapterAddressList{u"", u"00:1A:2B:3C:4D:5E", u"", u"00:1A:2B:3C:4D:5E"}));
  // The whole log is compared, so an extra, missing or reordered call fails the test as well as a
  // changed argument.
  EXPECT_EQ(wmi.log, (Log{
                         L"create locator",
                         L"locator.ConnectServer flags=1 ('localhost', 'root\\CIMV2', '', '')",
                         L"services.ExecQuery flags=1 ('SELECT * FROM Win32_NetworkAdapter WHERE "
                         L"PhysicalAdapter = 1', 'WQL', i4:32)",
                         L"objects._NewEnum flags=3 ()",
                         L"adapter0.MACAddress flags=3 ()",
                         L"adapter1.MACAddress flags=3 ()",
                         L"adapter2.MACAddress flags=3 ()",
                     }));
  EXPECT_EQ(wmi.Leaks(), L"");
}

// Asked to, the source notes each adapter's NetConnectionID and kind; an
// adapter whose members cannot be read is described as unknown, and the
// reading itself is the same.
TEST(WmiSourceTest, DescribesEachAdapterWhenAsked) {
  FakeWmi wmi({L"00:1A:2B:3C:4D:5E", L"AA:BB:CC:DD:EE:FF", L"02:00:00:00:00:01",
               L"02:00:00:00:00:02", L"02:00:00:00:00:03"},
              Fail::kNothing);
  wmi.Describe(0, L"Ethernet", 0, L"PCI\\VEN_8086&DEV_15B8\\3&11583659&0&FE");
  wmi.Describe(1, L"Wi-Fi", 9, L"PCI\\VEN_8086&DEV_2723\\4&1A2B3C4D&0&00E0");
  wmi.Describe(2, L"Ethernet 2", 0, L"usb\\VID_0BDA&PID_8153\\000001");
  wmi.Describe(3, L"Token Ring", 1, L"ROOT\\NET\\0000");
  WmiSystemSource source(wmi.Factory());
  source.DescribeAdapters(true);
  const MachineReading reading = ReadMachine(source);
  EXPECT_EQ(reading.failure, ReadingFailure::kNone);
  EXPECT_EQ(reading.adapters.size(), 6u);
  EXPECT_EQ(source.AdapterDescriptions(),
            (std::vector<AdapterDescription>{{u"Ethernet", AdapterKind::kWired},
                                             {u"Wi-Fi", AdapterKind::kWireless},
                                             {u"Ethernet 2", AdapterKind::kUsb},
                                             {u"Token Ring", AdapterKind::kUnknown},
                                             {u"", AdapterKind::kUnknown}}));
  EXPECT_EQ(wmi.Leaks(), L"");

  // Not asked, nothing but the addresses is read.
  FakeWmi plain(kThreeAdapters, Fail::kNothing);
  WmiSystemSource quiet(plain.Factory());
  ReadMachine(quiet);
  EXPECT_TRUE(quiet.AdapterDescriptions().empty());
  for (const std::wstring& line : plain.log) {
    EXPECT_EQ(line.find(L"NetConnectionID"), std::wstring::npos) << "read unasked";
  }
}

// The fake answers the same adapters whatever the query says, so only the logged ExecQuery line
// proves that the given text was passed on.
TEST(WmiSourceTest, RunsTheAdapterQueryItIsGiven) {
  FakeWmi wmi(kThreeAdapters, Fail::kNothing);
  WmiSystemSource source(wmi.Factory(), L"SELECT MACAddress FROM Win32_NetworkAdapter");
  AdapterAddressList list;
  ListAdapterAddresses(list, source);

  EXPECT_EQ(list, (AdapterAddressList{u"", u"00:1A:2B:3C:4D:5E", u"", u"00:1A:2B:3C:4D:5E"}));
  // Stops the test before log[2] is read out of range; entries 0 and 1 are the locator's creation
  // and ConnectServer.
  ASSERT_GE(wmi.log.size(), 3u);
  EXPECT_EQ(wmi.log[2],
            L"services.ExecQuery flags=1 ('SELECT MACAddress FROM Win32_NetworkAdapter', 'WQL', i4:32)");
  EXPECT_EQ(wmi.Leaks(), L"");
}

// How each step's failure ends a reading. A query that breaks off part-way
// is never taken for a machine with fewer adapters; running out of memory
// fails the reading as a whole. Either way the adapters read before the
// failure stay, and every reference is given back.
struct FailureCase {
  const char* label;
  std::vector<std::optional<std::wstring>> addresses;
  Fail fail;
  HRESULT failure;  // what the failing step answers
  ReadingFailure reading;
  AdapterAddressList list;
  const char* call;  // the step the reading names as failed; nullptr: none
  HRESULT code;      // and its code
};

class WmiSourceFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WmiSourceFailureTest, TellsTheEndFromAFailureAndReleasesEverything) {
  const FailureCase& c = GetParam();
  FakeWmi wmi(c.addresses, c.fail, c.failure);
  WmiSystemSource source(wmi.Factory());
  const MachineReading reading = ReadMachine(source);
  EXPECT_EQ(reading.failure, c.reading) << ReadingFailureText(reading.failure);
  EXPECT_EQ(reading.adapters, c.list);
  EXPECT_EQ(reading.error.call == nullptr ? std::string("none") : std::string(reading.error.call),
            c.call == nullptr ? std::string("none") : std::string(c.call));
  if (c.call != nullptr) {
    EXPECT_EQ(reading.error.code, static_cast<std::int64_t>(static_cast<std::uint32_t>(c.code)));
  }
  EXPECT_EQ(wmi.Leaks(), L"");
  for (const std::wstring& line : wmi.log) {
    EXPECT_EQ(line.find(L"still held"), std::wstring::npos) << "an element was not released";
  }

  // The list alone keeps the same entries.
  FakeWmi again(c.addresses, c.fail, c.failure);
  WmiSystemSource sourceAgain(again.Factory());
  AdapterAddressList list;
  ListAdapterAddresses(list, sourceAgain);
  EXPECT_EQ(list, c.list);
  EXPECT_EQ(again.Leaks(), L"");
}

const AdapterAddressList kAllThree{u"", u"00:1A:2B:3C:4D:5E", u"", u"00:1A:2B:3C:4D:5E"};
// The list when the second adapter fails: the leading entry and the first address, with no
// placeholder for the adapter that could not be read.
const AdapterAddressList kFirstOnly{u"", u"00:1A:2B:3C:4D:5E"};

INSTANTIATE_TEST_SUITE_P(
    Steps, WmiSourceFailureTest,
    ::testing::Values(
        // S_FALSE ends the list: the reading is complete.
        FailureCase{"Complete", kThreeAdapters, Fail::kNothing, S_OK, ReadingFailure::kNone,
                    kAllThree,
                    nullptr, S_OK},
        FailureCase{"NoAdapters", {}, Fail::kNothing, S_OK, ReadingFailure::kNone, {u""},
                    nullptr, S_OK},
        FailureCase{"CreateLocator", kThreeAdapters, Fail::kCreateLocator, REGDB_E_CLASSNOTREG,
                    ReadingFailure::kQueryFailed, {},
                    "creating WbemScripting.SWbemLocator", REGDB_E_CLASSNOTREG},
        FailureCase{"CreateLocatorOutOfMemory", kThreeAdapters, Fail::kCreateLocator,
                    E_OUTOFMEMORY, ReadingFailure::kShortOfResources, {},
                    "creating WbemScripting.SWbemLocator", E_OUTOFMEMORY},
        FailureCase{"ConnectServer", kThreeAdapters, Fail::kConnectServer, E_ACCESSDENIED,
                    ReadingFailure::kQueryFailed, {},
                    "SWbemLocator.ConnectServer", E_ACCESSDENIED},
        FailureCase{"ConnectServerOutOfMemory", kThreeAdapters, Fail::kConnectServer,
                    E_OUTOFMEMORY, ReadingFailure::kShortOfResources, {},
                    "SWbemLocator.ConnectServer", E_OUTOFMEMORY},
        FailureCase{"ExecQuery", kThreeAdapters, Fail::kExecQuery, RPC_E_DISCONNECTED,
                    ReadingFailure::kQueryFailed, {},
                    "SWbemServices.ExecQuery", RPC_E_DISCONNECTED},
        FailureCase{"ExecQueryOutOfMemory", kThreeAdapters, Fail::kExecQuery, E_OUTOFMEMORY,
                    ReadingFailure::kShortOfResources, {},
                    "SWbemServices.ExecQuery", E_OUTOFMEMORY},
        FailureCase{"NewEnum", kThreeAdapters, Fail::kNewEnum, E_FAIL,
                    ReadingFailure::kQueryFailed, {},
                    "SWbemObjectSet._NewEnum", E_FAIL},
        FailureCase{"NoEnumerator", kThreeAdapters, Fail::kNoEnumerator, S_OK,
                    ReadingFailure::kQueryFailed, {},
                    "SWbemObjectSet._NewEnum", E_NOINTERFACE},
        FailureCase{"NextSecondFails", kThreeAdapters, Fail::kNextSecond, E_FAIL,
                    ReadingFailure::kFailedPartWay, kFirstOnly,
                    "IEnumVARIANT::Next", E_FAIL},
        FailureCase{"NextSecondBreaksOff", kThreeAdapters, Fail::kNextSecond, RPC_E_DISCONNECTED,
                    ReadingFailure::kFailedPartWay, kFirstOnly,
                    "IEnumVARIANT::Next", RPC_E_DISCONNECTED},
        FailureCase{"NextSecondHandsOutNothing", kThreeAdapters, Fail::kNextSecond, S_OK,
                    ReadingFailure::kFailedPartWay, kFirstOnly,
                    "IEnumVARIANT::Next", E_UNEXPECTED},
        FailureCase{"NextSecondOutOfMemory", kThreeAdapters, Fail::kNextSecond, E_OUTOFMEMORY,
                    ReadingFailure::kShortOfResources, kFirstOnly,
                    "IEnumVARIANT::Next", E_OUTOFMEMORY},
        FailureCase{"SecondAddressFails", kThreeAdapters, Fail::kSecondAddress, E_FAIL,
                    ReadingFailure::kFailedPartWay, kFirstOnly,
                    "Win32_NetworkAdapter.MACAddress", E_FAIL},
        FailureCase{"SecondAddressOutOfMemory", kThreeAdapters, Fail::kSecondAddress,
                    E_OUTOFMEMORY, ReadingFailure::kShortOfResources, kFirstOnly,
                    "Win32_NetworkAdapter.MACAddress", E_OUTOFMEMORY}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sysid::win
