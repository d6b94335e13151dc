#include "ui/main_frm.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "sysid/id/text.h"
#include "tests/fake_source.h"
#include "tests/sales_email_cases.h"

namespace sysid::ui {
namespace {

using sysid::fakes::FakeSystemSource;

// Records what the handlers show; can raise on the n-th change to test
// that a failure leaves the window as far as it got.
struct FakeView final : MainFrmView {
  AdapterAddressList items;
  int itemIndex = -1;
  std::optional<bool> choiceVisible;  // untouched while nullopt
  std::u16string systemId;
  std::optional<std::u16string> status1;
  bool raiseOnSystemId = false;

  void AppendAdapterItems(const AdapterAddressList& more) override {
    items.insert(items.end(), more.begin(), more.end());
  }
  int AdapterItemCount() const override { return static_cast<int>(items.size()); }
  int AdapterItemIndex() const override { return itemIndex; }
  void ShowAdapterChoice(bool visible) override { choiceVisible = visible; }
  void SetSystemIdText(const std::u16string& text) override {
    if (raiseOnSystemId) throw std::runtime_error("view raised");
    systemId = text;
  }
  void ShowStatus1(const std::u16string& text) override { status1 = text; }
};

enum class Machine { kQueryFails, kNoAdapter, kOneAdapter, kTwoAdapters };

FakeSystemSource MakeMachine(Machine machine) {
  FakeSystemSource source;
  source.name = u"SRV1";
  if (machine == Machine::kQueryFails) source.openFails = true;
  if (machine == Machine::kOneAdapter) source.adapters = {u"00:1A:2B:3C:4D:5E"};
  if (machine == Machine::kTwoAdapters) source.adapters = {u"00:1A:2B:3C:4D:5E", u"AA:BB"};
  return source;
}

struct ShowCase {
  const char* label;
  Machine machine;
  int items;
  std::optional<bool> choiceVisible;
  std::u16string systemId;
  std::optional<std::u16string> status1;
  int queries;
};

class FormShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(FormShowTest, ShowsTheStateTheItemCountCallsFor) {
  const ShowCase& c = GetParam();
  FakeSystemSource source = MakeMachine(c.machine);
  FakeView view;
  MainFrmPresenter(view, source).FormShow();
  EXPECT_EQ(view.AdapterItemCount(), c.items);
  EXPECT_EQ(view.choiceVisible, c.choiceVisible);
  EXPECT_EQ(view.systemId, c.systemId);
  EXPECT_EQ(view.status1, c.status1);
  EXPECT_EQ(source.queries, c.queries);
}

INSTANTIATE_TEST_SUITE_P(
    States, FormShowTest,
    ::testing::Values(
        ShowCase{"QueryFails", Machine::kQueryFails, 0, std::nullopt, u"",
                 u"Error - No Network Adapters were detected in this system !!!", 1},
        ShowCase{"NoAdapter", Machine::kNoAdapter, 1, false, u"SystemIdInvalid", std::nullopt, 1},
        // One adapter: the System Id comes from the list the box was filled
        // with, not from a second query.
        ShowCase{"OneAdapter", Machine::kOneAdapter, 2, false, u"001A-2B3C-4D5E-5352-5631",
                 std::nullopt, 1},
        ShowCase{"TwoAdapters", Machine::kTwoAdapters, 3, true, u"", std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FormShowTest, AFailureLeavesTheWindowAsFarAsItGot) {
  FakeSystemSource source = MakeMachine(Machine::kOneAdapter);
  FakeView view;
  view.raiseOnSystemId = true;
  MainFrmPresenter(view, source).FormShow();  // must not throw
  EXPECT_EQ(view.AdapterItemCount(), 2);
  EXPECT_EQ(view.choiceVisible, false);
  EXPECT_EQ(view.systemId, u"");
}

struct ChangeCase {
  int index;
  std::u16string systemId;
};

class AdaptersChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(AdaptersChangeTest, ShowsTheSystemIdOfTheCurrentChoice) {
  FakeSystemSource source = MakeMachine(Machine::kTwoAdapters);
  FakeView view;
  MainFrmPresenter presenter(view, source);
  presenter.FormShow();
  view.itemIndex = GetParam().index;
  presenter.AdaptersChange();
  EXPECT_EQ(view.systemId, GetParam().systemId);
}

INSTANTIATE_TEST_SUITE_P(Choices, AdaptersChangeTest,
                         ::testing::Values(ChangeCase{-1, u"SystemIdInvalid"},
                                           ChangeCase{0, u"5352-5631-"},
                                           ChangeCase{1, u"001A-2B3C-4D5E-5352-5631"},
                                           ChangeCase{2, u"AABB-5352-5631"},
                                           ChangeCase{3, u"SystemIdInvalid"}));

// A query that breaks off part-way still fills the box as far as it got, and
// the Ids come from those rows.
TEST(FormShowTest, AQueryFailingPartWayShowsWhatWasListed) {
  FakeSystemSource source = MakeMachine(Machine::kTwoAdapters);
  source.failAt = 1;
  source.failReported = true;
  FakeView view;
  MainFrmPresenter(view, source).FormShow();
  EXPECT_EQ(view.items, (AdapterAddressList{u"", u"00:1A:2B:3C:4D:5E"}));
  EXPECT_EQ(view.systemId, u"001A-2B3C-4D5E-5352-5631");
}

// Adapters come and go while the window is open: every change shows the Id
// of the row chosen in the box, from the reading the box was filled with,
// and reads the machine no more.
TEST(AdaptersChangeTest, TheIdBelongsToTheRowShownWhileAdaptersComeAndGo) {
  FakeSystemSource source = MakeMachine(Machine::kTwoAdapters);
  source.laterAdapters = {{u"11:11", u"00:1A:2B:3C:4D:5E", u"AA:BB"}, {}};
  source.name = u"SRV1";
  FakeView view;
  MainFrmPresenter presenter(view, source);
  presenter.FormShow();
  source.name = u"RENAMED";
  for (const ChangeCase& c : {ChangeCase{1, u"001A-2B3C-4D5E-5352-5631"},
                              ChangeCase{2, u"AABB-5352-5631"}, ChangeCase{0, u"5352-5631-"}}) {
    view.itemIndex = c.index;
    presenter.AdaptersChange();
    EXPECT_EQ(view.systemId, c.systemId) << "row " << c.index;
  }
  EXPECT_EQ(source.queries, 1);
}

TEST(AdapterBoxTextTest, TheTextStandsForTheItemThatReadsSo) {
  const AdapterAddressList items{u"", u"00:1A", u"AA:BB", u""};
  EXPECT_EQ(ItemIndexForText(items, 2, u"AA:BB"), 2);
  EXPECT_EQ(ItemIndexForText(items, 3, u""), 3);   // the current choice wins a tie
  EXPECT_EQ(ItemIndexForText(items, -1, u""), 0);  // else the first that reads so
  EXPECT_EQ(ItemIndexForText(items, 1, u"AA:B"), -1);
  EXPECT_EQ(ItemIndexForText(items, 1, u"aa:bb"), 2);  // as type-ahead leaves it
}

TEST(AdapterBoxTextTest, TypeAheadCompletesToTheFirstItemStartingSo) {
  const AdapterAddressList items{u"", u"00:1A", u"AA:BB", u"AA:CC"};
  EXPECT_EQ(CompletionFor(items, u"a"), 2);
  EXPECT_EQ(CompletionFor(items, u"aa:c"), 3);
  EXPECT_EQ(CompletionFor(items, u"00:1A"), 1);
  EXPECT_EQ(CompletionFor(items, u"00:1A:"), -1);
  EXPECT_EQ(CompletionFor(items, u"x"), -1);
  EXPECT_EQ(CompletionFor(items, u""), -1);
}

TEST(CaptionsTest, Label1CarriesTheSalesAddress) {
  EXPECT_EQ(Label1Caption(u"sales@vendor.example"),
            u"Supply this System Id  to Quorvane Sales  (sales@vendor.example)");
}

// The address reaches the window as configured, whatever it holds.
TEST(CaptionsTest, SalesAddressIsTheConfiguredOne) {
  EXPECT_EQ(SalesEmail(), FromUtf8(kConfiguredSalesEmail));
}

// Quotes and backslashes survive the way the build writes the address into
// the program.
TEST(CaptionsTest, SalesAddressLiteralKeepsQuotesAndBackslashes) {
  for (const EscapedText& text : kEscapedTexts) {
    EXPECT_STREQ(text.escaped, text.raw);
  }
}

}  // namespace
}  // namespace sysid::ui
