#include "ui/win/main_frm_win.h"

#include <objidl.h>
#include <shlwapi.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <wrl/client.h>

#include <algorithm>
#include <string>

#include "resources/resource.h"

namespace sysid::ui {
namespace {

constexpr wchar_t kFrameClass[] = L"TGetLicenseFrm";
constexpr wchar_t kPanelClass[] = L"TGetLicenseFrmPanel";
constexpr DWORD kFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFrameExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  return std::u16string(text.begin(), text.begin() + std::max(copied, 0));
}

GdiObject<HFONT> MakeFont(int pixels, bool bold) {
  const std::wstring face = Wide(kFontFace);
  return GdiObject<HFONT>(CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                                      FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
}

// The logo PNG from the program's resources, flattened onto the window colour.
GdiObject<HBITMAP> LoadLogo(HINSTANCE instance) {
  HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(IDR_LOGO), RT_RCDATA);
  HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) return nullptr;
  const DWORD size = SizeofResource(instance, resource);

  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return nullptr;
  GdiObject<HBITMAP> logo;
  {
    Microsoft::WRL::ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(static_cast<const BYTE*>(data), size));
    if (stream) {
      Gdiplus::Bitmap image(stream.Get());
      const COLORREF face = GetSysColor(COLOR_BTNFACE);
      const Gdiplus::Color background(GetRValue(face), GetGValue(face), GetBValue(face));
      HBITMAP bitmap = nullptr;
      if (image.GetLastStatus() == Gdiplus::Ok &&
          image.GetHBITMAP(background, &bitmap) == Gdiplus::Ok) {
        logo.reset(bitmap);
      }
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return logo;
}

HWND MakeControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style,
                 DWORD exStyle, ControlId id, HINSTANCE instance) {
  return CreateWindowExW(exStyle, cls, text, WS_CHILD | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

}  // namespace

int RunMessageLoop(HWND dialog) {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

TGetLicenseFrm::TGetLicenseFrm(HINSTANCE instance, SystemSource& source)
    : instance_(instance), presenter_(*this, source) {}

TGetLicenseFrm::~TGetLicenseFrm() {
  // A window closed by the user is gone already (WM_NCDESTROY cleared
  // hwnd_); a live one goes now, without its messages reaching this object.
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
}

int TGetLicenseFrm::Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

bool TGetLicenseFrm::Create() {
  WNDCLASSEXW frame{};
  frame.cbSize = sizeof frame;
  frame.lpfnWndProc = WindowProc;
  frame.hInstance = instance_;
  frame.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_APP));
  frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frame.lpszClassName = kFrameClass;
  WNDCLASSEXW panel = frame;
  panel.lpfnWndProc = PanelProc;
  panel.hIcon = nullptr;
  panel.lpszClassName = kPanelClass;
  for (const WNDCLASSEXW* cls : {&frame, &panel}) {
    if (!RegisterClassExW(cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }

  if (HDC screen = GetDC(nullptr)) {
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  RECT bounds{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  AdjustWindowRectEx(&bounds, kFrameStyle, FALSE, kFrameExStyle);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  RECT desktop{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  const int left = desktop.left + (desktop.right - desktop.left - width) / 2;
  const int top = desktop.top + (desktop.bottom - desktop.top - height) / 2;

  const std::wstring caption = Wide(kCaption);
  hwnd_ = CreateWindowExW(kFrameExStyle, kFrameClass, caption.c_str(), kFrameStyle, left, top,
                          width, height, nullptr, nullptr, instance_, this);
  return hwnd_ != nullptr;
}

void TGetLicenseFrm::CreateControls() {
  font_ = MakeFont(Scale(kFontPixels), false);
  statusFont_ = MakeFont(Scale(kStatus1FontPixels), true);
  logo_ = LoadLogo(instance_);

  RECT client{};
  GetClientRect(hwnd_, &client);
  panel1_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_VISIBLE, 0, 0,
                            client.right, client.bottom, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdPanel1)), instance_,
                            nullptr);
  const auto place = [&](ControlId id, const Bounds& b, int extraHeight = 0) {
    MoveWindow(Control(id), Scale(b.left), Scale(b.top), Scale(b.width),
               Scale(b.height) + extraHeight, FALSE);
  };

  HWND image = MakeControl(panel1_, L"STATIC", nullptr,
                           WS_VISIBLE | SS_BITMAP | SS_REALSIZECONTROL, 0, kIdImage1, instance_);
  SendMessageW(image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo_.get()));
  place(kIdImage1, kImage1);

  // Each label is made just before its control: a screen reader names a
  // control without text of its own by the static text before it in Z order.
  const std::wstring label7 = Wide(kLabel7Caption);
  MakeControl(panel1_, L"STATIC", label7.c_str(), SS_LEFT | SS_NOPREFIX, 0, kIdLabel7, instance_);
  place(kIdLabel7, kLabel7);

  MakeControl(panel1_, L"COMBOBOX", nullptr,
              WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, kIdAdapters, instance_);
  place(kIdAdapters, kAdapters, Scale(150));  // the height includes the drop-down list

  const std::wstring label1 = Wide(Label1Caption(SalesEmail()));
  MakeControl(panel1_, L"STATIC", label1.c_str(), WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
              kIdLabel1, instance_);
  place(kIdLabel1, kLabel1);

  MakeControl(panel1_, L"EDIT", L"", WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
              kIdSystemId, instance_);
  place(kIdSystemId, kSystemId);

  MakeControl(panel1_, L"STATIC", L"", SS_CENTER | SS_NOPREFIX, 0, kIdStatus1, instance_);
  place(kIdStatus1, kStatus1);

  for (ControlId id : {kIdLabel7, kIdAdapters, kIdLabel1, kIdSystemId}) {
    SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  }
  SendMessageW(Control(kIdStatus1), WM_SETFONT, reinterpret_cast<WPARAM>(statusFont_.get()),
               FALSE);
  FitLabelToText(Control(kIdLabel7));
  FitLabelToText(Control(kIdLabel1));
}

HWND TGetLicenseFrm::Control(ControlId id) const {
  return id == kIdPanel1 ? panel1_ : GetDlgItem(panel1_, id);
}

void TGetLicenseFrm::FitLabelToText(HWND label) {
  const std::wstring text = Wide(WindowText(label));
  HDC dc = GetDC(label);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT size{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &size,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  // Keep the left edge; grow or shrink to the right.
  RECT bounds{};
  GetWindowRect(label, &bounds);
  MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&bounds), 2);
  SetWindowPos(label, nullptr, bounds.left, bounds.top, size.right, size.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK TGetLicenseFrm::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                            LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<TGetLicenseFrm*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TGetLicenseFrm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  try {
    return self->HandleMessage(message, wparam, lparam);
  } catch (...) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Panel1 hands its controls' notifications on to the window.
LRESULT CALLBACK TGetLicenseFrm::PanelProc(HWND hwnd, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept {
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
      return SendMessageW(GetParent(hwnd), message, wparam, lparam);
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT TGetLicenseFrm::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      return 0;
    case WM_SHOWWINDOW:
      if (wparam && !shown_) {
        shown_ = true;  // the show event: once, before the window first paints
        presenter_.FormShow();
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wparam) == kIdAdapters) OnAdaptersCommand(HIWORD(wparam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // Labels on the window colour; the read-only System Id keeps the white
      // of an edit field (Windows would grey it) so it reads as text to copy.
      const int colour =
          reinterpret_cast<HWND>(lparam) == Control(kIdSystemId) ? COLOR_WINDOW : COLOR_BTNFACE;
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(colour));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(colour));
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        lastFocus_ = focus != nullptr && IsChild(hwnd_, focus) ? focus : nullptr;
      }
      break;
    case WM_SETFOCUS: {
      // Focus goes back to where it was, else to the first control Tab reaches.
      HWND target = lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_
                                                                  : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
      if (target != nullptr && target != hwnd_ && IsWindowVisible(target)) SetFocus(target);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // The window's last message: from here on this object has no window,
      // and the window no object.
      HWND window = hwnd_;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      panel1_ = nullptr;
      lastFocus_ = nullptr;
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void TGetLicenseFrm::OnAdaptersCommand(WORD code) {
  HWND box = Control(kIdAdapters);
  if (code == CBN_SELCHANGE) {
    // The edit still shows the previous text here; the choice is the selection.
    inSelectionChange_ = true;
    presenter_.AdaptersChange();
    inSelectionChange_ = false;
    const LRESULT chosen = SendMessageW(box, CB_GETCURSEL, 0, 0);
    typed_ = chosen >= 0 ? items_[static_cast<std::size_t>(chosen)] : std::u16string();
  } else if (code == CBN_EDITCHANGE) {
    const std::u16string text = WindowText(box);
    // Type-ahead completes a growing text to the first item that begins so;
    // deleting never completes.
    const int match = text.size() > typed_.size() ? CompletionFor(items_, text) : -1;
    typed_ = text;
    if (match >= 0) {
      SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(match), 0);
      SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(text.size(), -1));
    }
    presenter_.AdaptersChange();
  }
}

void TGetLicenseFrm::AppendAdapterItems(const AdapterAddressList& items) {
  HWND box = Control(kIdAdapters);
  for (const std::u16string& item : items) {
    const std::wstring text = Wide(item);
    if (SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())) < 0) return;
    items_.push_back(item);
  }
}

int TGetLicenseFrm::AdapterItemCount() const {
  return static_cast<int>(SendMessageW(Control(kIdAdapters), CB_GETCOUNT, 0, 0));
}

int TGetLicenseFrm::AdapterItemIndex() const {
  HWND box = Control(kIdAdapters);
  const int current = static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0));
  if (inSelectionChange_) return current;
  return ItemIndexForText(items_, current, WindowText(box));
}

void TGetLicenseFrm::ShowAdapterChoice(bool visible) {
  const int show = visible ? SW_SHOW : SW_HIDE;
  ShowWindow(Control(kIdLabel7), show);
  ShowWindow(Control(kIdAdapters), show);
}

void TGetLicenseFrm::SetSystemIdText(const std::u16string& text) {
  SetWindowTextW(Control(kIdSystemId), Wide(text).c_str());
}

void TGetLicenseFrm::ShowStatus1(const std::u16string& text) {
  HWND status = Control(kIdStatus1);
  SetWindowTextW(status, Wide(text).c_str());
  FitLabelToText(status);
  ShowWindow(status, SW_SHOW);
}

}  // namespace sysid::ui
