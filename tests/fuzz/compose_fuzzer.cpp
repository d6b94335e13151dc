// Feeds arbitrary adapter entries and computer names through System Id
// composition and checks every result against the grouping rule, with the
// payload worked out here independently of the program's own helpers.
//
// Input: two bytes giving where the entry ends, then UTF-16 code units
// (little-endian pairs): the entry, then the computer name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sysid/machine/reading.h"
#include "tests/fake_source.h"
#include "tests/grouping.h"

namespace {

std::u16string ExpectedPayload(const std::u16string& entry, const std::u16string& name) {
  std::u16string payload;
  for (char16_t unit : entry) {
    if (unit != u':') payload += unit;
  }
  for (char16_t unit : name) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(unit));
    for (const char* d = digits; *d != '\0'; ++d) payload += static_cast<char16_t>(*d);
  }
  return payload;
}

std::u16string WithoutDashes(const std::u16string& text) {
  std::u16string out;
  for (char16_t unit : text) {
    if (unit != u'-') out += unit;
  }
  return out;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "composition broke its rule: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::u16string units;
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  const std::size_t split = (data[0] | (data[1] << 8)) % (units.size() + 1);
  const std::u16string entry = units.substr(0, split);
  const std::u16string name = units.substr(split);

  sysid::fakes::FakeSystemSource source;
  source.adapters = {entry};
  source.name = name;
  const std::u16string payload = ExpectedPayload(entry, name);
  const std::u16string id(sysid::ComposeSystemId(1, source).view());
  if (payload.find(u'-') == std::u16string::npos) {
    Check(id == sysid::fakes::ExpectedGrouping(payload), "the adapter's System Id");
  } else {
    // Dashes of the entry itself pair up with inserted ones, so the groups
    // shift; still only dashes may differ from the payload.
    Check(WithoutDashes(id) == WithoutDashes(payload), "an entry with dashes");
  }
  Check(sysid::ComposeSystemId(0, source) ==
            sysid::fakes::ExpectedGrouping(ExpectedPayload(u"", name)),
        "entry 0's System Id");
  const std::int64_t outside = (data[0] & 1) ? -1 : 2;
  Check(sysid::ComposeSystemId(outside, source) == sysid::kSystemIdInvalid,
        "an index outside the list");
  return 0;
}
