// Windows: adapters from the management service and the computer name from
// GetComputerNameW.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "sysid/id/text.h"

#include "sysid/machine/platform.h"
#include "sysid/machine/win/wmi_source.h"

namespace sysid {

std::unique_ptr<SystemSource> MakePlatformSource() {
  return std::make_unique<win::WmiSystemSource>();
}

// The management service is asked through COM, whose answers come as
// strings the reading copies; the copy into the flat reading is checked, and
// running short while the service is asked is caught here. (A throw needs
// memory of its own: the C++ runtime keeps a reserve for it from start-up.)
void ReadPlatformMachine(FlatReading& reading) noexcept {
  reading = FlatReading();
  try {
    const std::unique_ptr<SystemSource> source = MakePlatformSource();
    if (Flatten(ReadMachine(*source), reading)) return;
  } catch (...) {
  }
  reading = FlatReading();
  reading.failure = ReadingFailure::kShortOfResources;
}

std::string SystemErrorText(const SystemError& error) {
  if (!error.known()) return {};
  std::string text = std::string(error.call) + " failed";
  if (error.code == 0) return text;
  const auto hr = static_cast<DWORD>(error.code);
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(hr));
  text += std::string(": HRESULT ") + number;
  // The system's message, in English where it has one; one line, without
  // its full stop.
  wchar_t words[512];
  DWORD length = 0;
  for (const WORD language : {WORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, WORD{0}}) {
    length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                FORMAT_MESSAGE_MAX_WIDTH_MASK,
                            nullptr, hr, language, words, sizeof words / sizeof words[0], nullptr);
    if (length > 0) break;
  }
  while (length > 0 && (words[length - 1] == L' ' || words[length - 1] == L'.' ||
                        words[length - 1] == L'\r' || words[length - 1] == L'\n')) {
    --length;
  }
  if (length > 0) {
    text += ", " + ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(words), length));
  }
  return text;
}

std::int64_t SystemClockNow() noexcept { return static_cast<std::int64_t>(std::time(nullptr)); }

std::optional<std::u16string> win::ReadComputerNameW() {
  constexpr DWORD kBufferUnits = 256;
  wchar_t buffer[kBufferUnits] = {};
  DWORD size = kBufferUnits;
  if (!GetComputerNameW(buffer, &size)) return std::nullopt;
  // On success `size` is the name's length without its NUL; the name still
  // ends at the first NUL should one come earlier.
  const wchar_t* const begin = buffer;
  const wchar_t* const end = std::find(begin, begin + std::min(size, kBufferUnits), L'\0');
  return std::u16string(begin, end);
}

std::u16string win::GetComputerNameText() noexcept {
  try {
    return ReadComputerNameW().value_or(std::u16string());
  } catch (...) {
    return {};
  }
}

}  // namespace sysid
