// Files as the licence tool reads and writes them: names as UTF-8, inputs of
// bounded size, outputs never overwriting what is there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "sysid/crypto/secret.h"

namespace sysid::licence_tool {

// Larger files are not licences, keys or passphrase files.
inline constexpr std::uintmax_t kMaxInputBytes = 1 << 20;

// `text` in double quotes, made safe to print.
std::string Quoted(std::string_view text);

// A UTF-8 file name as a path.
std::filesystem::path PathOf(std::string_view utf8);

// The whole file, or nullopt (with a message on `err`) when it cannot be read
// or is not a regular file (a folder, a FIFO, a device: refused without
// waiting for it). Running short of memory throws std::bad_alloc. With
// `cutAfter`, reading stops once the text is longer than that, and what
// was read is returned: a licence file is read up to one byte past the
// longest licence text, so that a longer one is malformed, unread.
std::optional<std::string> ReadInput(std::string_view name, std::string_view what,
                                     std::ostream& err,
                                     std::optional<std::size_t> cutAfter = std::nullopt);

// ReadInput for a secret (a private key, a passphrase file): read straight
// into wiped memory. On Linux a file that others than its owner may read is
// used, with a warning on `err` naming `what` (when `warnShared`); `mode`,
// when given, gets the file's permission bits as the open file has them
// (0 on Windows), for a caller that refuses such a file.
std::optional<SecretString> ReadSecretInput(std::string_view name, std::string_view what,
                                            std::ostream& err, bool warnShared,
                                            unsigned* mode = nullptr);

enum class Written { kOk, kExists, kFailed };

// Writes `data` to a new file `name`; an existing file is left alone. The
// file is written whole under no name (or a temporary one) in the same
// folder and given its name only when complete, so that `name` never holds
// part of it. The private key is made readable by its owner only (Linux:
// mode 0600; Windows: a protected access list naming the user alone) from
// the moment the file exists.
Written WriteNewFile(std::string_view name, std::string_view data, bool privateKey);

// Writes two new files, as WriteNewFile does each, so that both are there
// or neither: `second` is given its name after `first`, and `first` is
// taken away again when `second` cannot be; SIGINT, SIGTERM, SIGHUP and
// SIGQUIT (Windows: Ctrl+C) wait until both names are given. `failed` is
// the one at fault when it is not kOk.
struct NewFileData {
  std::string_view name;
  std::string_view data;
  bool privateKey = false;
};
Written WriteNewPair(const NewFileData& first, const NewFileData& second,
                     std::string_view& failed);

// Whether anything is at `name`, a dangling link included.
bool Exists(std::string_view name);

// What keeps the folder `folder` (given by `option`, as "--out-dir") from
// taking new files: "The folder "X" given by --out-dir does not exist" (or
// "is not a folder"), a sentence without its stop; nullopt when it is a
// folder. An empty `folder` is the working folder.
std::optional<std::string> FolderProblem(std::string_view folder, std::string_view option);

// The same for the folder of the file `file` (given by `option`, as "-o").
std::optional<std::string> FolderOfFileProblem(std::string_view file, std::string_view option);

}  // namespace sysid::licence_tool
