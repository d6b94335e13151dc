// Files as the licence tool reads and writes them: names as UTF-8, inputs of
// bounded size, outputs never overwriting what is there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sysid::licence_tool {

// Larger files are not licences, keys or passphrase files.
inline constexpr std::uintmax_t kMaxInputBytes = 1 << 20;

// `text` in double quotes, made safe to print.
std::string Quoted(std::string_view text);

// A UTF-8 file name as a path.
std::filesystem::path PathOf(std::string_view utf8);

// The whole file, or nullopt (with a message on `err`) when it cannot be read.
// With `cutAfter`, reading stops once the text is longer than that, and what
// was read is returned: a licence file is read up to one byte past the
// longest licence text, so that a longer one is malformed, unread.
std::optional<std::string> ReadInput(std::string_view name, std::string_view what,
                                     std::ostream& err,
                                     std::optional<std::size_t> cutAfter = std::nullopt);

enum class Written { kOk, kExists, kFailed };

// Writes `data` to a new file `name`; an existing file is left alone. The
// private key is made readable by its owner only (on Linux, mode 0600 from
// the moment the file exists).
Written WriteNewFile(std::string_view name, std::string_view data, bool privateKey);

// Whether anything is at `name`, a dangling link included.
bool Exists(std::string_view name);

}  // namespace sysid::licence_tool
