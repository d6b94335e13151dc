// The ledger: every licence the tool signed, in an SQLite database of the
// sales team's own. A licence is recorded inside a transaction that is
// committed only once the licence file was written, so the ledger never
// lists a file that was not; a licence printed to standard output is
// committed before it is printed, so none is given out unrecorded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sysid::licence_tool {

// One licence as the ledger holds it.
struct LedgerRecord {
  std::string number;          // the Licence field
  std::string issuedAt;        // YYYY-MM-DDTHH:MM:SSZ, when it was signed
  std::string product;
  std::optional<std::string> licensee;
  std::optional<std::string> notBefore;
  std::optional<std::string> expires;
  std::optional<std::string> updatesUntil;
  std::vector<std::string> ids;       // as the licence gives them
  std::vector<std::string> features;
  std::optional<std::string> supersedes;  // the number of the licence it renews
  std::string fingerprint;                // of the signing key's public key
  std::optional<std::string> request;     // the request it was issued from
  std::string text;                       // the licence, whole
};

// The schema version this tool writes (PRAGMA user_version).
inline constexpr int kLedgerVersion = 1;

// `values` one after another, `separator` between each two: the ledger
// keeps Ids and features one a line, and lists them apart by spaces.
std::string Joined(const std::vector<std::string>& values, char separator);

// The number the ledger gives a licence issued without one: "L-" and six or
// more digits, one above the highest such number recorded.
std::string LedgerNumber(std::int64_t sequence);

// The ledger file used when none is named: $XDG_DATA_HOME (by default
// ~/.local/share)/systemid-licence/ledger.sqlite3; on Windows
// %LOCALAPPDATA%\SystemId\ledger.sqlite3. nullopt (with `why`) when
// neither the variable nor the home folder is set.
std::optional<std::string> DefaultLedgerFile(std::string& why);

class Ledger {
 public:
  enum class Mode { kRead, kWrite };
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Whether this computer has SQLite for the ledger; false with `why`.
  static bool Available(std::string& why);

  // Why Open failed.
  enum class OpenError {
    kNone,
    kUnavailable,  // this computer has no SQLite (Available)
    kNotRegular,   // at `file` is something that is not a regular file: a folder, a FIFO,
                   // a device (refused before SQLite opens it: a FIFO would wait for a
                   // writer, a device would take a journal beside it)
    kMissing,      // to read: there is no ledger at `file`
    kFailed,       // it could not be made, opened, begun or used
  };

  // Opens the ledger `file` (UTF-8). To write, it is made when missing (with
  // its folder, owner-only, when `makeFolder`) and a write transaction is
  // begun at once (BEGIN IMMEDIATE, waiting a while for another writer); a
  // ledger of a newer schema is refused. nullptr with `why` (one sentence)
  // otherwise, and in `error` (when given) which failure it was.
  static std::unique_ptr<Ledger> Open(const std::string& file, Mode mode, bool makeFolder,
                                      std::string& why, OpenError* error = nullptr);

  // Within the write transaction: whether `number` is recorded, the next
  // number to assign, and the record itself. False with `why` on failure.
  std::optional<bool> Has(const std::string& number, std::string& why);
  std::optional<std::int64_t> NextSequence(std::string& why);
  bool Record(const LedgerRecord& record, std::string& why);
  // Ends the write transaction.
  bool Commit(std::string& why);
  void Rollback();

  // Every record, in the order they were made.
  std::optional<std::vector<LedgerRecord>> All(std::string& why);

 private:
  struct Impl;
  explicit Ledger(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sysid::licence_tool
