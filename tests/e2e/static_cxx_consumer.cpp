// A C++ program linking libsystemid.a statically that makes, out of line
// (built with -O0), some of the same standard library template functions the
// library's own code uses. The linker keeps one copy of such a function per
// program; the library's copies must not be the ones thrown away, or the
// link fails. Prints every System Id of one reading and checks each with
// systemid_find, so that its output can be compared with the same program
// linked with the shared library.
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "systemid.h"

namespace {

std::optional<std::string> Prefix() { return std::string("entry "); }

}  // namespace

int main() {
  systemid_reading *reading = nullptr;
  int cause = systemid_read(&reading);
  if (cause != SYSTEMID_READ_OK) {
    std::printf("%s\n", systemid_read_failure_text(cause));
    return 2;
  }
  std::function<std::optional<std::string>()> prefix = Prefix;
  std::vector<std::string> lines;
  std::set<std::string_view> distinct;
  for (size_t i = 0; i < reading->count; ++i) {
    std::string id = reading->ids[i];
    std::string line = *prefix() + std::to_string(i) + ": " + id;
    line.replace(0, 5, "Entry", 5);
    // Each Id is found again, at its own index or an earlier one with the
    // same Id.
    int64_t found = systemid_find(id.c_str());
    line += found >= 0 && found <= static_cast<int64_t>(i) ? " found" : " NOT FOUND";
    lines.push_back(line);
  }
  for (const std::string &line : lines) distinct.insert(line);
  for (const std::string &line : lines) std::printf("%s\n", line.c_str());
  systemid_free(reading);
  return distinct.size() == lines.size() ? 0 : 1;
}
