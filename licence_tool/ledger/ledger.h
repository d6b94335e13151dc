// The ledger: every licence the tool signed, the customers' orders they
// were issued on, the licences revoked and the revocation lists written,
// in an SQLite database of the sales team's own. A licence is recorded inside a transaction that is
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

// What made a licence: issued anew, a renewal of one (Supersedes, new
// dates), or a transfer of an order's seat to another computer
// (Supersedes, new System Ids).
enum class LicenceKind { kIssued, kRenewal, kTransfer };

// "issued", "renewal", "transfer": as the ledger keeps and lists it.
std::string_view KindName(LicenceKind kind);

// A licence taken back, as the ledger records it.
struct RevocationRecord {
  std::string number;     // the licence's
  std::string revokedAt;  // YYYY-MM-DDTHH:MM:SSZ
  std::string reason;
  std::optional<std::string> issuer;  // who revoked it
};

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
  // Since version 2: who issued it (nullopt: unknown, a record of version
  // 1), the key of the order it was issued on, and what made it.
  std::optional<std::string> issuer;
  std::optional<std::string> orderKey;
  LicenceKind kind = LicenceKind::kIssued;
  // What happened to it since, as read (Record ignores them): the first
  // licence recorded that supersedes it, and its revocation.
  std::optional<std::string> supersededBy;
  std::optional<RevocationRecord> revocation;
};

// "live", "superseded" or "revoked" (a licence both is listed revoked).
std::string StateOf(const LedgerRecord& licence);

// A customer's order: the terms of its licences, and how many computers
// may hold one at a time (its seats).
struct OrderRecord {
  std::string key;        // as the order key is written (orders/order_key.h)
  std::string createdAt;  // YYYY-MM-DDTHH:MM:SSZ
  std::optional<std::string> issuer;
  std::string product;
  std::string licensee;
  std::int64_t seats = 1;
  std::optional<std::string> expires;  // dates as a licence writes them
  std::optional<std::string> updatesUntil;
  std::vector<std::string> features;
  std::int64_t transfersPerYear = 0;  // transfers allowed in any 365 days
  bool allowNameOnly = false;         // licences may name the computer name alone
};

// A revocation list written: its Sequence, Issued moment, signing key and
// text.
struct RevocationListRecord {
  std::int64_t sequence = 0;
  std::string issuedAt;
  std::string keyId;
  std::string text;
};

// The schema version this tool writes (SQLite's PRAGMA user_version; on
// PostgreSQL the table ledger_version); the migrations that lead to it are
// listed in ledger/schema.cpp.
inline constexpr int kLedgerVersion = 2;

// How long a writer waits for another to finish with the ledger.
inline constexpr int kBusyWaitSeconds = 60;

// The PostgreSQL advisory lock every writer of a ledger takes in its
// transaction ("SYSIDLDG" as a number): one writer at a time.
inline constexpr long long kLedgerLockKey = 0x5359534944'4c4447;

// How a ledger is named in messages: its file, or its PostgreSQL URL
// without the password, quoted.
std::string LedgerName(const std::string& ledger);

// `values` one after another, `separator` between each two: the ledger
// keeps Ids and features one a line, and lists them apart by spaces.
std::string Joined(const std::vector<std::string>& values, char separator);

// The number the ledger gives a licence issued without one: "L-" and six or
// more digits, one above the highest such number recorded.
std::string LedgerNumber(std::int64_t sequence);

// Whether `text` is such a number.
bool IsLedgerNumber(std::string_view text);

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

  // Opens the ledger `file` (UTF-8): an SQLite file, or a PostgreSQL
  // database ("postgresql://..."; Linux), whose tables are made when it is
  // empty. To write, a file is made when missing (with its folder,
  // owner-only, when `makeFolder`) and a write transaction is begun at once
  // (BEGIN IMMEDIATE, or PostgreSQL's kLedgerLockKey, waiting up to
  // kBusyWaitSeconds for another writer), in which a ledger of an older schema is upgraded (so
  // that the upgrade is committed with what is written, or not at all). To
  // read, a ledger of an older schema is read as it is. A ledger of a newer
  // schema is refused. nullptr with `why` (one sentence) otherwise, and in
  // `error` (when given) which failure it was.
  static std::unique_ptr<Ledger> Open(const std::string& file, Mode mode, bool makeFolder,
                                      std::string& why, OpenError* error = nullptr);

  // Within the write transaction: whether `number` is recorded, the next
  // number to assign, and the record itself. False with `why` on failure.
  std::optional<bool> Has(const std::string& number, std::string& why);
  std::optional<std::int64_t> NextSequence(std::string& why);
  bool Record(const LedgerRecord& record, std::string& why);
  // Records `order` (its key not recorded yet) and the revocation of a
  // licence recorded (not revoked yet).
  bool AddOrder(const OrderRecord& order, std::string& why);
  bool Revoke(const RevocationRecord& revocation, std::string& why);
  // The Sequence of the next revocation list (1 for the first), and the
  // record of one written.
  std::optional<std::int64_t> NextListSequence(std::string& why);
  bool RecordList(const RevocationListRecord& list, std::string& why);
  // The list written last (the highest Sequence) into `found`, nullopt
  // when none was; false with `why` on failure.
  bool LastList(std::optional<RevocationListRecord>& found, std::string& why);
  // Ends the write transaction.
  bool Commit(std::string& why);
  void Rollback();

  // Every record, in the order they were made.
  std::optional<std::vector<LedgerRecord>> All(std::string& why);
  // The licence `number` into `found` (nullopt when none is recorded);
  // false with `why` on failure.
  bool Find(const std::string& number, std::optional<LedgerRecord>& found, std::string& why);
  // The licences that name `number` as the licence they supersede, in the
  // order they were made (one, unless an older tool forked it).
  std::optional<std::vector<LedgerRecord>> Superseding(const std::string& number, std::string& why);
  // The licences issued on the order `key`, in the order they were made.
  std::optional<std::vector<LedgerRecord>> OnOrder(const std::string& key, std::string& why);
  // The order `key` into `found` (nullopt when none is recorded); false
  // with `why` on failure.
  bool FindOrder(const std::string& key, std::optional<OrderRecord>& found, std::string& why);
  // Every order, in the order they were made.
  std::optional<std::vector<OrderRecord>> Orders(std::string& why);

  // Copies the whole ledger `from` into `to` (an empty database or a new
  // file; ledger/copy.cpp): every table, row for row with its sequence
  // numbers, in one transaction of TO's, committed once each table's rows
  // are counted equal. `from` is left as it was. `summary` says what was
  // copied ("12 licences, 3 orders, ..."); `why` (one sentence) otherwise.
  enum class CopyOutcome { kCopied, kRefused, kNoInput, kUnavailable, kOutput };
  static CopyOutcome Copy(const std::string& from, const std::string& to, std::string& summary,
                          std::string& why);

  // The database and its statements (ledger/ledger_impl.h, which only the
  // ledger's own files include).
  struct Impl;

 private:
  explicit Ledger(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sysid::licence_tool
