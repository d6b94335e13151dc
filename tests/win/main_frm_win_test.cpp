// The real Win32 window with fake sources, driven by messages as a user's
// keyboard would drive it. Runs under Wine on an X display.
#include "ui/win/main_frm_win.h"

#include <gtest/gtest.h>
#include <oleacc.h>
#include <wrl/client.h>

#include <cwctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fake_source.h"

namespace sysid::ui {
namespace {

using sysid::fakes::FakeSystemSource;

std::wstring Text(HWND hwnd) {
  wchar_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  return buffer;
}

// The name Active Accessibility gives a control, as a screen reader reads it;
// "<none>" when it gives none.
std::wstring AccessibleName(HWND control) {
  Microsoft::WRL::ComPtr<IAccessible> accessible;
  if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                        reinterpret_cast<void**>(accessible.GetAddressOf())))) {
    return L"<none>";
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (accessible->get_accName(self, &name) != S_OK || name == nullptr) return L"<none>";
  std::wstring text(name, SysStringLen(name));
  SysFreeString(name);
  return text;
}

// COM on the test's thread for as long as the object lives.
struct ComScope {
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};

FakeSystemSource Machine(int adapters, bool queryFails) {
  FakeSystemSource source;
  source.name = u"SRV1";
  source.openFails = queryFails;
  if (adapters > 0) source.adapters.push_back(u"00:1A:2B:3C:4D:5E");
  if (adapters > 1) source.adapters.push_back(u"AA:BB:CC:DD:EE:FF");
  return source;
}

class MainFrmWinTest : public ::testing::Test {
 protected:
  void Open(FakeSystemSource& source) {
    form_ = std::make_unique<TGetLicenseFrm>(GetModuleHandleW(nullptr), source);
    ASSERT_TRUE(form_->Create());
    ShowWindow(form_->hwnd(), SW_SHOW);
    Pump();
  }
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  HWND Get(ControlId id) const { return form_->Control(id); }
  bool Visible(ControlId id) const { return IsWindowVisible(Get(id)) != FALSE; }
  HWND BoxEdit() const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(Get(kIdAdapters), &info);
    return info.hwndItem;
  }
  void Type(const std::wstring& text) {
    SetFocus(BoxEdit());
    for (wchar_t c : text) SendMessageW(BoxEdit(), WM_CHAR, c, 1);
    Pump();
  }
  void PressDown() {
    SetFocus(BoxEdit());
    SendMessageW(Get(kIdAdapters), WM_KEYDOWN, VK_DOWN, 1);
    Pump();
  }

  std::unique_ptr<TGetLicenseFrm> form_;
};

struct StateCase {
  const char* label;
  int adapters;
  bool queryFails;
  int items;
  bool boxVisible;
  std::wstring systemId;
  std::wstring status1;
};

class MainFrmWinStateTest : public MainFrmWinTest,
                            public ::testing::WithParamInterface<StateCase> {};

TEST_P(MainFrmWinStateTest, OpensInTheStateTheAdaptersCallFor) {
  const StateCase& c = GetParam();
  FakeSystemSource source = Machine(c.adapters, c.queryFails);
  Open(source);
  EXPECT_EQ(SendMessageW(Get(kIdAdapters), CB_GETCOUNT, 0, 0), c.items);
  EXPECT_EQ(Visible(kIdAdapters), c.boxVisible);
  EXPECT_EQ(Visible(kIdLabel7), c.boxVisible);
  EXPECT_EQ(Text(Get(kIdSystemId)), c.systemId);
  EXPECT_EQ(Visible(kIdStatus1), !c.status1.empty());
  EXPECT_EQ(Text(Get(kIdStatus1)), c.status1);
  EXPECT_EQ(Text(form_->hwnd()), L"Quorvane - Software License");
  const std::u16string salesEmail = SalesEmail();  // as this build was configured
  EXPECT_EQ(Text(Get(kIdLabel1)), L"Supply this System Id  to Quorvane Sales  (" +
                                      std::wstring(salesEmail.begin(), salesEmail.end()) + L")");

  // The System Id can be selected but not changed, and Tab skips it.
  const LONG_PTR editStyle = GetWindowLongPtrW(Get(kIdSystemId), GWL_STYLE);
  EXPECT_TRUE(editStyle & ES_READONLY);
  EXPECT_FALSE(editStyle & WS_TABSTOP);
  // Fixed size: no resizing frame, no minimise or maximise box.
  const LONG_PTR style = GetWindowLongPtrW(form_->hwnd(), GWL_STYLE);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  RECT client{};
  GetClientRect(form_->hwnd(), &client);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(client.right, MulDiv(548, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(362, dpi, 96));

  if (!c.status1.empty()) {
    RECT status{};
    GetWindowRect(Get(kIdStatus1), &status);
    MapWindowPoints(nullptr, Get(kIdPanel1), reinterpret_cast<POINT*>(&status), 2);
    EXPECT_EQ(status.left, MulDiv(6, dpi, 96));  // widened to the right
    EXPECT_GT(status.right - status.left, MulDiv(71, dpi, 96));
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, MainFrmWinStateTest,
    ::testing::Values(
        StateCase{"QueryFails", 0, true, 0, false, L"",
                  L"Error - No Network Adapters were detected in this system !!!"},
        StateCase{"NoAdapter", 0, false, 1, false, L"SystemIdInvalid", L""},
        StateCase{"OneAdapter", 1, false, 2, false, L"001A-2B3C-4D5E-5352-5631", L""},
        StateCase{"TwoAdapters", 2, false, 3, true, L"", L""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MainFrmWinTest, ChoosingWithTheKeyboardFollowsTheSelection) {
  FakeSystemSource source = Machine(2, false);
  Open(source);
  PressDown();  // the empty entry
  EXPECT_EQ(SendMessageW(Get(kIdAdapters), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Text(Get(kIdSystemId)), L"5352-5631-");
  PressDown();
  PressDown();
  EXPECT_EQ(Text(Get(kIdSystemId)), L"AABB-CCDD-EEFF-5352-5631");
}

TEST_F(MainFrmWinTest, TypingCompletesOrSelectsNothing) {
  FakeSystemSource source = Machine(2, false);
  Open(source);
  Type(L"a");
  EXPECT_EQ(Text(Get(kIdAdapters)), L"AA:BB:CC:DD:EE:FF");  // completed
  EXPECT_EQ(Text(Get(kIdSystemId)), L"AABB-CCDD-EEFF-5352-5631");
  Type(L"z");  // replaces the completed tail: "az" stands for no entry
  EXPECT_EQ(Text(Get(kIdAdapters)), L"Az");  // the completed letter reads as the item does
  EXPECT_EQ(Text(Get(kIdSystemId)), L"SystemIdInvalid");
}

// Adapters come and go and the computer is renamed while the window is open.
// Whatever the user does with the box, the System Id field shows the Id of
// the entry the box's text names in the list the box was filled with, and
// the machine is read once.
struct ChurnStep {
  enum Kind { kDown, kUp, kBackspace, kType } kind;
  std::wstring text;  // for kType
};

struct ChurnCase {
  const char* label;
  std::vector<ChurnStep> steps;
};

void PrintTo(const ChurnCase& c, std::ostream* os) { *os << c.label; }

class MainFrmWinChurnTest : public MainFrmWinTest,
                            public ::testing::WithParamInterface<ChurnCase> {
 protected:
  void PressUp() {
    SetFocus(BoxEdit());
    SendMessageW(Get(kIdAdapters), WM_KEYDOWN, VK_UP, 1);
    Pump();
  }
};

TEST_P(MainFrmWinChurnTest, TheIdIsThatOfTheEntryInTheBox) {
  // What the window reads when it opens ...
  FakeSystemSource source = Machine(2, false);
  // ... and what any later reading would find: a new adapter first, the
  // second one gone, then none at all.
  source.laterAdapters = {{u"11:22:33:44:55:66", u"00:1A:2B:3C:4D:5E"}, {}};
  // The Id of each entry of the box, by its text in upper case; any other
  // text names no entry.
  const std::map<std::wstring, std::wstring> idOfEntry{
      {L"", L"5352-5631-"},
      {L"00:1A:2B:3C:4D:5E", L"001A-2B3C-4D5E-5352-5631"},
      {L"AA:BB:CC:DD:EE:FF", L"AABB-CCDD-EEFF-5352-5631"}};

  Open(source);
  source.name = u"RENAMED";
  for (const ChurnStep& step : GetParam().steps) {
    switch (step.kind) {
      case ChurnStep::kDown: PressDown(); break;
      case ChurnStep::kUp: PressUp(); break;
      case ChurnStep::kBackspace: Type(L"\b"); break;
      case ChurnStep::kType: Type(step.text); break;
    }
    std::wstring boxText = Text(Get(kIdAdapters));
    const std::wstring typed = boxText;
    for (wchar_t& c : boxText) c = static_cast<wchar_t>(towupper(c));
    const auto entry = idOfEntry.find(boxText);
    EXPECT_EQ(Text(Get(kIdSystemId)), entry == idOfEntry.end() ? L"SystemIdInvalid" : entry->second)
        << "the box reads \"" << std::string(typed.begin(), typed.end()) << "\"";
  }
  EXPECT_EQ(SendMessageW(Get(kIdAdapters), CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(source.queries, 1);
}

const ChurnStep kDown{ChurnStep::kDown, L""};
const ChurnStep kUp{ChurnStep::kUp, L""};
const ChurnStep kBackspace{ChurnStep::kBackspace, L""};
ChurnStep Typing(const wchar_t* text) { return ChurnStep{ChurnStep::kType, text}; }

INSTANTIATE_TEST_SUITE_P(
    Churn, MainFrmWinChurnTest,
    ::testing::Values(
        ChurnCase{"DownThroughEveryRowAndBack", {kDown, kDown, kDown, kUp, kUp}},
        ChurnCase{"TypeAPrefix", {Typing(L"a"), Typing(L"a")}},
        ChurnCase{"TypeAnAddressInLowerCase", {Typing(L"00:1a:2b:3c:4d:5e")}},
        ChurnCase{"TypeNoEntryEraseChoose", {Typing(L"zz"), kBackspace, kBackspace, kDown, kDown}},
        ChurnCase{"ChooseThenTypeOverIt", {kDown, kDown, kDown, Typing(L"0")}}),
    [](const auto& info) { return std::string(info.param.label); });

// An Id wider than its field (a 15-character computer name) is shown from
// its first group, at opening and after a choice of adapter, and can still
// be selected whole.
struct LongIdCase {
  const char* label;
  int adapters;
  int downs;  // Down presses in the adapter box
  std::wstring start;
  friend void PrintTo(const LongIdCase& c, std::ostream* os) { *os << c.label; }
};

class MainFrmWinLongIdTest : public MainFrmWinTest,
                             public ::testing::WithParamInterface<LongIdCase> {};

TEST_P(MainFrmWinLongIdTest, ShowsALongIdFromItsStart) {
  const LongIdCase& c = GetParam();
  FakeSystemSource source = Machine(c.adapters, false);
  source.name = u"ENGINEERINGWS01";
  Open(source);
  for (int i = 0; i < c.downs; ++i) PressDown();
  const HWND field = Get(kIdSystemId);
  const std::wstring id = Text(field);
  ASSERT_EQ(id.rfind(c.start, 0), 0u) << id;

  // The Id does not fit: the field has something to scroll.
  RECT client{};
  GetClientRect(field, &client);
  HDC dc = GetDC(field);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(field, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, id.c_str(), static_cast<int>(id.size()), &extent);
  SelectObject(dc, previous);
  ReleaseDC(field, dc);
  ASSERT_GT(extent.cx, client.right) << "the Id fits the field: nothing to scroll";

  // Its first character is drawn at the field's left edge, and the character
  // found there is the first.
  const LRESULT first = SendMessageW(field, EM_POSFROMCHAR, 0, 0);
  EXPECT_GE(static_cast<short>(LOWORD(first)), 0);
  EXPECT_LT(static_cast<short>(LOWORD(first)), client.right / 8);
  const LRESULT atLeft = SendMessageW(field, EM_CHARFROMPOS, 0, MAKELPARAM(2, client.bottom / 2));
  EXPECT_EQ(LOWORD(atLeft), 0) << "the field shows its text from character " << LOWORD(atLeft);

  SendMessageW(field, EM_SETSEL, 0, -1);
  DWORD from = 1, to = 0;
  SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, id.size());
}

INSTANTIATE_TEST_SUITE_P(
    LongIds, MainFrmWinLongIdTest,
    ::testing::Values(LongIdCase{"OneAdapterAtOpening", 1, 0, L"001A-2B3C-4D5E-"},
                      LongIdCase{"TwoAdaptersAfterAChoice", 2, 3, L"AABB-CCDD-EEFF-"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MainFrmWinTest, TheIconTheLogoAndTheFontsAreThere) {
  FakeSystemSource source = Machine(0, true);
  Open(source);
  EXPECT_NE(GetClassLongPtrW(form_->hwnd(), GCLP_HICON), 0u);  // the program's icon
  // The logo and the fonts live as long as the window: GetObjectW fails
  // for a deleted GDI object.
  const auto logo = reinterpret_cast<HGDIOBJ>(
      SendMessageW(Get(kIdImage1), STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP bitmap{};
  ASSERT_EQ(GetObjectW(logo, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
  EXPECT_EQ(bitmap.bmWidth, 168);  // the logo PNG's size
  EXPECT_EQ(bitmap.bmHeight, 101);
  for (ControlId id : {kIdLabel7, kIdAdapters, kIdLabel1, kIdSystemId, kIdStatus1}) {
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(Get(id), WM_GETFONT, 0, 0));
    LOGFONTW face{};
    ASSERT_EQ(GetObjectW(font, sizeof face, &face), static_cast<int>(sizeof face)) << id;
    EXPECT_STREQ(face.lfFaceName, L"Tahoma") << id;
    EXPECT_EQ(face.lfWeight, id == kIdStatus1 ? FW_BOLD : FW_NORMAL) << id;
  }
}

struct LabelCase {
  const char* label;
  ControlId labelId;
  ControlId controlId;
};

class MainFrmWinLabelTest : public MainFrmWinTest,
                            public ::testing::WithParamInterface<LabelCase> {};

TEST_P(MainFrmWinLabelTest, EachControlComesJustAfterItsLabel) {
  const LabelCase& c = GetParam();
  FakeSystemSource source = Machine(2, false);  // the adapter box is shown
  Open(source);
  EXPECT_EQ(GetWindow(Get(c.labelId), GW_HWNDNEXT), Get(c.controlId));
}

INSTANTIATE_TEST_SUITE_P(Labels, MainFrmWinLabelTest,
                         ::testing::Values(LabelCase{"Adapters", kIdLabel7, kIdAdapters},
                                           LabelCase{"SystemId", kIdLabel1, kIdSystemId}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MainFrmWinTest, TheSystemIdFieldIsNamedByLabel1) {
  const ComScope com;
  FakeSystemSource source = Machine(1, false);
  Open(source);
  const std::wstring label1 = Text(Get(kIdLabel1));
  EXPECT_EQ(label1.rfind(L"Supply this System Id", 0), 0u);
  EXPECT_EQ(AccessibleName(Get(kIdSystemId)), label1);
  form_.reset();  // before COM goes
}

// The window is closed by the user first, or still open when the object goes.
class MainFrmWinLifetimeTest : public MainFrmWinTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MainFrmWinLifetimeTest, TheObjectLeavesNoWindowAndCallsNothingOnADeadOne) {
  const bool closedFirst = GetParam();
  FakeSystemSource source = Machine(1, false);
  Open(source);
  const HWND window = form_->hwnd();
  if (closedFirst) {
    SendMessageW(window, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(form_->hwnd(), nullptr);
  }
  // A call on a destroyed window fails and sets the thread's last error; the
  // destructor makes none.
  SetLastError(ERROR_SUCCESS);
  form_.reset();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(IsWindow(window));
}

INSTANTIATE_TEST_SUITE_P(Lifetime, MainFrmWinLifetimeTest, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "ClosedFirst" : "StillOpen");
                         });

}  // namespace
}  // namespace sysid::ui
