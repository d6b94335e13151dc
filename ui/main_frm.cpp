#include "ui/main_frm.h"

#include <algorithm>

#include "sysid/id/text.h"
#include "ui/sales_email.h"

namespace sysid::ui {

std::u16string Label1Caption(std::u16string_view salesEmail) {
  std::u16string caption = u"Supply this System Id  to Quorvane Sales  (";
  caption += salesEmail;
  caption += u")";
  return caption;
}

std::u16string SalesEmail() { return FromUtf8(SYSID_SALES_EMAIL); }

void MainFrmPresenter::FormShow() noexcept {
  try {
    // One reading for the life of the window: the box shows its list (as far
    // as the query got), and every System Id is composed from that list and
    // that name, so the field always belongs to the row chosen.
    reading_ = ReadMachine(source_);
    view_.AppendAdapterItems(reading_.adapters);
    switch (ChoiceFor(static_cast<std::size_t>(std::max(view_.AdapterItemCount(), 0)))) {
      case AdapterChoice::kNothing:
        view_.ShowStatus1(std::u16string(kNoAdaptersText));
        break;
      case AdapterChoice::kSingle:
        view_.ShowAdapterChoice(false);
        view_.SetSystemIdText(std::u16string(
            ComposeSystemIdFromList(reading_.adapters, kSingleEntry, reading_.computerName)));
        break;
      case AdapterChoice::kChoose:
        view_.ShowAdapterChoice(true);
        break;
    }
  } catch (...) {
    // The window stays as far as it got.
  }
}

void MainFrmPresenter::AdaptersChange() noexcept {
  try {
    view_.SetSystemIdText(std::u16string(ComposeSystemIdFromList(
        reading_.adapters, view_.AdapterItemIndex(), reading_.computerName)));
  } catch (...) {
  }
}

namespace {

// Whether `item` begins with `text`, ignoring the case of a-z.
bool StartsWithFolded(std::u16string_view item, std::u16string_view text) {
  if (item.size() < text.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (ToUpperAscii(item[k]) != ToUpperAscii(text[k])) return false;
  }
  return true;
}

bool EqualsFolded(std::u16string_view item, std::u16string_view text) {
  return item.size() == text.size() && StartsWithFolded(item, text);
}

}  // namespace

int ItemIndexForText(const AdapterAddressList& items, int current, std::u16string_view text) {
  const auto count = static_cast<int>(items.size());
  if (current >= 0 && current < count &&
      EqualsFolded(items[static_cast<std::size_t>(current)], text)) {
    return current;
  }
  for (int i = 0; i < count; ++i) {
    if (EqualsFolded(items[static_cast<std::size_t>(i)], text)) return i;
  }
  return -1;
}

int CompletionFor(const AdapterAddressList& items, std::u16string_view typed) {
  if (typed.empty()) return -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (StartsWithFolded(items[i], typed)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace sysid::ui
