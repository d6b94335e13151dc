// Wine's management service over real adapter objects: the network adapters
// that tests/e2e/wmi_adapters_wine_e2e.sh makes in a namespace of its own,
// read through WmiSystemSource and its enumerator. The driver passes the
// addresses it gave the adapters, in the order Wine lists them
// (SYSID_ADAPTERS, space-separated), and the namespace's host name
// (SYSID_HOST_NAME).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "sysid/machine/platform.h"
#include "sysid/machine/thread_scope.h"
#include "sysid/id/text.h"
#include "sysid/machine/win/wmi_source.h"

namespace sysid::win {
namespace {

// Wine's WQL matches its PhysicalAdapter boolean against TRUE, not against 1.
constexpr wchar_t kPhysicalIsTrueQuery[] =
    L"SELECT * FROM Win32_NetworkAdapter WHERE PhysicalAdapter = TRUE";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The list the driver's adapters make: the empty entry, then each address.
AdapterAddressList FixtureList() {
  AdapterAddressList list{u""};
  std::istringstream words(Env("SYSID_ADAPTERS"));
  for (std::string word; words >> word;) list.push_back(FromUtf8(word));
  return list;
}

// The name Windows reports for a short host name without dots: a-z upper-cased.
std::u16string ComputerNameOf(const std::string& host) {
  std::u16string name;
  for (char c : host) name += static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

class WmiAdaptersWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(fixture_.size(), 3u)
        << "SYSID_ADAPTERS names fewer than two adapters; run through "
           "tests/e2e/wmi_adapters_wine_e2e.sh";
    ASSERT_FALSE(host_.empty()) << "set SYSID_HOST_NAME";
    ASSERT_LE(host_.size(), 15u);
    ASSERT_EQ(host_.find('.'), std::string::npos);
  }

  const MainThreadScope thread_;
  const AdapterAddressList fixture_ = FixtureList();
  const std::string host_ = Env("SYSID_HOST_NAME");
};

struct QueryCase {
  const char* label;
  const wchar_t* query;
  bool listsTheAdapters;  // otherwise the list holds entry 0 alone
};

class WmiAdaptersWineQueryTest : public WmiAdaptersWineTest,
                                 public ::testing::WithParamInterface<QueryCase> {};

TEST_P(WmiAdaptersWineQueryTest, ListsEachAdapterOnceInWinesOrder) {
  WmiSystemSource source(CreateWbemLocator, GetParam().query);
  AdapterAddressList list;
  ListAdapterAddresses(list, source);
  EXPECT_EQ(list, GetParam().listsTheAdapters ? fixture_ : AdapterAddressList{u""});
}

INSTANTIATE_TEST_SUITE_P(
    Queries, WmiAdaptersWineQueryTest,
    ::testing::Values(QueryCase{"PhysicalIsTrue", kPhysicalIsTrueQuery, true},
                      QueryCase{"ProductQuery", kAdapterQuery, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WmiAdaptersWineTest, SystemIdOfEachEntryFollowsTheReferenceRule) {
  WmiSystemSource source(CreateWbemLocator, kPhysicalIsTrueQuery);
  const std::u16string name = ComputerNameOf(host_);
  EXPECT_EQ(source.ComputerName(), name);

  for (std::size_t i = 0; i < fixture_.size(); ++i) {
    const std::u16string expected = ApplySeparators(RemoveColons(fixture_[i]) + HexEncodeText(name));
    EXPECT_EQ(ComposeSystemId(static_cast<std::int64_t>(i), source), expected) << "entry " << i;
  }
  EXPECT_EQ(ComposeSystemId(static_cast<std::int64_t>(fixture_.size()), source), kSystemIdInvalid);
}

}  // namespace
}  // namespace sysid::win
