// The main window's fixed texts and layout, what it shows, and the logic of
// its two handlers, written once for every window toolkit.
#pragma once

#include <string>
#include <string_view>

#include "sysid/machine/reading.h"
#include "ui/adapter_choice.h"

namespace sysid::ui {

// The window's texts. Status1 shows sysid::kNoAdaptersText, the error the
// console program prints too.
inline constexpr std::u16string_view kCaption = u"Quorvane - Software License";
inline constexpr std::u16string_view kLabel7Caption =
    u"Select Network Adapter to use for System Id ";

// "Supply this System Id  to Quorvane Sales  (<address>)".
std::u16string Label1Caption(std::u16string_view salesEmail);

// The sales address this build was configured with.
std::u16string SalesEmail();

// Left, top, width and height in pixels at 96 dots per inch.
struct Bounds {
  int left, top, width, height;
};

inline constexpr int kClientWidth = 548;
inline constexpr int kClientHeight = 362;
inline constexpr Bounds kImage1{192, 18, 168, 101};
inline constexpr Bounds kLabel7{169, 127, 218, 13};
inline constexpr Bounds kAdapters{192, 146, 168, 21};
inline constexpr Bounds kLabel1{104, 174, 333, 13};
inline constexpr Bounds kSystemId{142, 195, 275, 21};
inline constexpr Bounds kStatus1{6, 293, 71, 11};
// Every text in kFontFace; Status1's in bold.
inline constexpr std::u16string_view kFontFace = u"Tahoma";
inline constexpr int kFontPixels = 11;        // 8 pt
inline constexpr int kStatus1FontPixels = 9;  // bold

// What the handlers change on the window.
class MainFrmView {
 public:
  virtual ~MainFrmView() = default;
  virtual void AppendAdapterItems(const AdapterAddressList& items) = 0;
  virtual int AdapterItemCount() const = 0;
  // The 0-based position of the adapter box's current choice; -1 for none.
  virtual int AdapterItemIndex() const = 0;
  virtual void ShowAdapterChoice(bool visible) = 0;  // Label7 and Adapters
  virtual void SetSystemIdText(const std::u16string& text) = 0;
  virtual void ShowStatus1(const std::u16string& text) = 0;
};

class MainFrmPresenter {
 public:
  MainFrmPresenter(MainFrmView& view, SystemSource& source) : view_(view), source_(source) {}

  // Reads the machine once, lists its adapters and shows the System Id, the
  // choice, or the error.
  void FormShow() noexcept;
  // Shows the System Id of the adapter box's current choice, composed from
  // the reading FormShow took.
  void AdaptersChange() noexcept;

 private:
  MainFrmView& view_;
  SystemSource& source_;
  MachineReading reading_;
};

// The choice an editable adapter box's text stands for: `current` when its
// item reads so (ignoring the case of a-z, as type-ahead does), else the
// first item that does, else -1.
int ItemIndexForText(const AdapterAddressList& items, int current, std::u16string_view text);

// Type-ahead: the first item with some text that begins with `typed`
// (ignoring the case of a-z), or -1; empty typed text completes nothing.
int CompletionFor(const AdapterAddressList& items, std::u16string_view typed);

}  // namespace sysid::ui
