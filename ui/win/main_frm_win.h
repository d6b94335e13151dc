// The main window as a native Win32 window with standard controls.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "ui/main_frm.h"

namespace sysid::ui {

// Control identifiers; every control but Panel1 is a child of Panel1.
enum ControlId : int {
  kIdPanel1 = 100,
  kIdImage1,
  kIdLabel7,
  kIdAdapters,
  kIdLabel1,
  kIdSystemId,
  kIdStatus1,
};

// Deletes a GDI object (font, bitmap) with its owner.
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

// Runs the message loop until the window `dialog` is closed, with Tab moving
// between its controls; returns the exit code the window posted.
int RunMessageLoop(HWND dialog);

class TGetLicenseFrm final : private MainFrmView {
 public:
  TGetLicenseFrm(HINSTANCE instance, SystemSource& source);
  ~TGetLicenseFrm() override;
  TGetLicenseFrm(const TGetLicenseFrm&) = delete;
  TGetLicenseFrm& operator=(const TGetLicenseFrm&) = delete;

  // Creates the window, hidden and centred on the desktop; false on failure.
  bool Create();
  // The window; null before Create and once the window is destroyed.
  HWND hwnd() const { return hwnd_; }
  HWND Control(ControlId id) const;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept;
  static LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void OnAdaptersCommand(WORD code);
  int Scale(int pixels) const;
  void FitLabelToText(HWND label);

  void AppendAdapterItems(const AdapterAddressList& items) override;
  int AdapterItemCount() const override;
  int AdapterItemIndex() const override;
  void ShowAdapterChoice(bool visible) override;
  void SetSystemIdText(const std::u16string& text) override;
  void ShowStatus1(const std::u16string& text) override;

  HINSTANCE instance_;
  MainFrmPresenter presenter_;
  HWND hwnd_ = nullptr;
  HWND panel1_ = nullptr;
  int dpi_ = 96;
  // Set on the controls; as members they go after the destructor's body has
  // destroyed the window.
  GdiObject<HFONT> font_;
  GdiObject<HFONT> statusFont_;
  GdiObject<HBITMAP> logo_;
  AdapterAddressList items_;
  HWND lastFocus_ = nullptr;    // the control that had the focus when the window was left
  std::u16string typed_;       // the adapter box's text as last typed
  bool shown_ = false;
  bool inSelectionChange_ = false;
};

}  // namespace sysid::ui
