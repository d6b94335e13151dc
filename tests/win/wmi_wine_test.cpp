// The real management service, as Wine provides it. Wine's WQL does not match
// "PhysicalAdapter = 1" against its boolean TRUE, so a working service lists
// no adapter there; with its scripting or provider DLL disabled the query
// fails. SYSID_EXPECTED_ENTRIES tells which of the two this run sets up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sysid/machine/platform.h"
#include "sysid/machine/thread_scope.h"
#include "sysid/machine/win/wmi_source.h"

namespace sysid {
namespace {

TEST(WmiWineTest, ListsWhatTheManagementServiceAnswers) {
  const char* expected = std::getenv("SYSID_EXPECTED_ENTRIES");
  ASSERT_NE(expected, nullptr) << "set SYSID_EXPECTED_ENTRIES";
  const MainThreadScope thread;
  const std::unique_ptr<SystemSource> source = MakePlatformSource();

  AdapterAddressList list;
  ListAdapterAddresses(list, *source);
  EXPECT_EQ(list.size(), static_cast<std::size_t>(std::stoul(expected)));
  if (!list.empty()) {
    EXPECT_EQ(list.front(), u"");
  }

  // Entry 0 always composes from the name alone; with no list, nothing does.
  const std::u16string id(ComposeSystemId(0, *source).view());
  EXPECT_EQ(id == kSystemIdInvalid, list.empty()) << "System Id of entry 0";
}

TEST(WmiWineTest, ComputerNameIsTheShortUpperCaseName) {
  const std::u16string name = win::GetComputerNameText();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  for (char16_t c : name) {
    EXPECT_FALSE(c >= u'a' && c <= u'z');
    EXPECT_NE(c, u'.');
  }
}

}  // namespace
}  // namespace sysid
