// ledger copy FROM TO: a whole ledger, every table row for row with its
// sequence numbers, into an empty database or a new file (SQLite to
// PostgreSQL or back). FROM is opened to write, so that nobody writes to
// it meanwhile and one of an older version is read as upgraded, but its
// transaction is rolled back: FROM is left exactly as it was. TO is filled
// in one transaction, committed only once each table holds as many rows
// as FROM's.
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/ledger/ledger_impl.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// The tables of a ledger of kLedgerVersion and their columns, each copied
// in the order its rows were made (the schema has no foreign keys, so the
// tables may come in any order).
struct Table {
  const char* name;
  const char* columns;
  int count;  // of columns
  const char* order;
  const char* one;    // how a row is named in the summary
  const char* many;
};

constexpr Table kTables[] = {
    {"licences",
     "sequence, number, issued_at, product, licensee, not_before, expires, updates_until, "
     "system_ids, features, supersedes, fingerprint, request, licence, issuer, order_key, kind",
     17, "sequence", "licence", "licences"},
    {"orders",
     "sequence, key, created_at, issuer, product, licensee, seats, expires, updates_until, "
     "features, transfers_per_year, allow_name_only",
     12, "sequence", "order", "orders"},
    {"revocations", "number, revoked_at, reason, issuer", 4, "revoked_at, number", "revocation",
     "revocations"},
    {"revocation_lists", "sequence, issued_at, key_id, list", 4, "sequence", "revocation list",
     "revocation lists"},
};

std::string Placeholders(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += ", ";
    text += "$" + DecimalText(static_cast<long long>(i));
  }
  return text;
}

bool Count(Ledger::Impl& ledger, const char* table, std::int64_t& rows, std::string& why) {
  Ledger::Impl::Statement statement(ledger, std::string("SELECT count(*) FROM ") + table);
  if (!statement || statement.Step() != db::Step::kRow) {
    why = ledger.Error();
    return false;
  }
  rows = statement.Integer(0);
  return true;
}

// Copies `table`'s rows from `from` to `to`; their number in `rows`.
bool CopyTable(Ledger::Impl& from, Ledger::Impl& to, const Table& table, std::int64_t& rows,
               std::string& fromWhy, std::string& toWhy) {
  Ledger::Impl::Statement read(from, std::string("SELECT ") + table.columns + " FROM " +
                                         table.name + " ORDER BY " + table.order);
  if (!read) {
    fromWhy = from.Error();
    return false;
  }
  const std::string insert = std::string("INSERT INTO ") + table.name + " (" + table.columns +
                             ") VALUES (" + Placeholders(table.count) + ")";
  rows = 0;
  db::Step step = db::Step::kDone;
  while ((step = read.Step()) == db::Step::kRow) {
    Ledger::Impl::Statement write(to, insert);
    bool ok = static_cast<bool>(write);
    for (int i = 0; ok && i < table.count; ++i) ok = write.Bind(i + 1, read.Text(i));
    if (!ok || !write.Run(toWhy)) {
      if (toWhy.empty()) toWhy = to.Error();
      return false;
    }
    ++rows;
  }
  if (step != db::Step::kDone) {
    fromWhy = from.Error();
    return false;
  }
  return true;
}

// On PostgreSQL the numbers a record is given by itself (identity
// columns) continue after the highest copied, as SQLite's do by
// themselves.
constexpr const char* kContinueSequences =
    "SELECT setval(pg_get_serial_sequence('licences', 'sequence'), max(sequence)) FROM licences;"
    "SELECT setval(pg_get_serial_sequence('orders', 'sequence'), max(sequence)) FROM orders";

std::string Counted(std::int64_t rows, const Table& table) {
  return DecimalText(static_cast<long long>(rows)) + " " + (rows == 1 ? table.one : table.many);
}

}  // namespace

Ledger::CopyOutcome Ledger::Copy(const std::string& from, const std::string& to,
                                 std::string& summary, std::string& why) {
  const std::string fromName = "The ledger " + LedgerName(from);
  const std::string toName = "The ledger " + LedgerName(to);
  if (from == to) {
    why = "FROM and TO are the same ledger " + LedgerName(from) + "; copy it to another";
    return CopyOutcome::kRefused;
  }
  const bool fromFile = !db::IsPostgresUrl(from);
  if (fromFile && !Exists(from)) {
    why = fromName + " does not exist: nothing to copy";
    return CopyOutcome::kNoInput;
  }
  OpenError error = OpenError::kNone;
  std::unique_ptr<Ledger> source = Open(from, Mode::kWrite, false, why, &error);
  if (!source) {
    return error == OpenError::kUnavailable ? CopyOutcome::kUnavailable : CopyOutcome::kNoInput;
  }
  if (source->impl_->versionFound == 0) {
    why = fromName + " holds no ledger: nothing to copy";
    return CopyOutcome::kNoInput;
  }
  const bool toFile = !db::IsPostgresUrl(to);
  const bool toMade = toFile && !Exists(to);
  // A file TO that this command made is taken away again when the copy
  // fails, so that a failed copy leaves nothing behind.
  const auto removeMade = [&] {
    if (!toMade) return;
    std::error_code ignored;
    std::filesystem::remove(PathOf(to), ignored);
    std::filesystem::remove(PathOf(to + "-journal"), ignored);
  };
  std::unique_ptr<Ledger> target = Open(to, Mode::kWrite, false, why, &error);
  if (!target) {
    removeMade();
    return CopyOutcome::kOutput;
  }
  if (target->impl_->versionFound != 0) {
    target->Rollback();
    why = toName + " holds a ledger already; copy into an empty database or a new file";
    return CopyOutcome::kRefused;
  }
  const auto fail = [&](CopyOutcome outcome) {
    target->Rollback();
    target.reset();
    removeMade();
    return outcome;
  };
  summary.clear();
  for (const Table& table : kTables) {
    std::int64_t rows = 0;
    std::string fromWhy;
    std::string toWhy;
    if (!CopyTable(*source->impl_, *target->impl_, table, rows, fromWhy, toWhy)) {
      why = fromWhy.empty() ? toName + " could not be written (" + table.name + "): " + toWhy
                            : fromName + " could not be read (" + table.name + "): " + fromWhy;
      return fail(fromWhy.empty() ? CopyOutcome::kOutput : CopyOutcome::kNoInput);
    }
    std::int64_t inFrom = 0;
    std::int64_t inTo = 0;
    if (!Count(*source->impl_, table.name, inFrom, why) ||
        !Count(*target->impl_, table.name, inTo, why)) {
      why = "The rows copied could not be counted: " + why;
      return fail(CopyOutcome::kOutput);
    }
    if (inFrom != rows || inTo != rows) {
      why = "The " + std::string(table.name) + " copied do not add up (" +
            DecimalText(static_cast<long long>(inFrom)) + " in FROM, " +
            DecimalText(static_cast<long long>(rows)) + " read, " +
            DecimalText(static_cast<long long>(inTo)) + " in TO)";
      return fail(CopyOutcome::kOutput);
    }
    if (!summary.empty()) summary += ", ";
    summary += Counted(rows, table);
  }
  if (target->impl_->postgres() && !target->impl_->Exec(kContinueSequences, why)) {
    why = toName + " could not be written: " + why;
    return fail(CopyOutcome::kOutput);
  }
  if (!target->Commit(why)) {
    why = toName + " could not be written: " + why;
    return fail(CopyOutcome::kOutput);
  }
  source->Rollback();
  return CopyOutcome::kCopied;
}

int CopyLedger(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  static_cast<void>(out);
  if (args.size() != 2 || args[0].starts_with("-") || args[1].starts_with("-")) {
    return Usage(err, "ledger copy takes FROM and TO: two ledgers (files or postgresql:// URLs)");
  }
  const std::string from(args[0]);
  const std::string to(args[1]);
  std::string summary;
  std::string why;
  switch (Ledger::Copy(from, to, summary, why)) {
    case Ledger::CopyOutcome::kCopied:
      err << "Copied " << summary << " from " << LedgerName(from) << " to " << LedgerName(to)
          << ".\n";
      return kExitOk;
    case Ledger::CopyOutcome::kRefused:
      return Refuse(err, kExitRefused, why);
    case Ledger::CopyOutcome::kNoInput:
      return Refuse(err, kExitNoInput, why);
    case Ledger::CopyOutcome::kUnavailable:
      return Refuse(err, kExitUnavailable, why);
    case Ledger::CopyOutcome::kOutput:
      break;
  }
  return Refuse(err, kExitOutput, why);
}

}  // namespace sysid::licence_tool
