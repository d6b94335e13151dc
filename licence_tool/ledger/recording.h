// Signing licences into the ledger: the number each licence gets, the
// record, and the transaction around signing and delivering them, so that
// the ledger lists every licence given out: a licence file only once it
// was written, a licence printed before it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/ledger/ledger.h"
#include "sysid/licence/licence.h"
#include "sysid/crypto/signature.h"

namespace sysid::licence_tool {

// Where licences are recorded: the file of --ledger, the default ledger, or
// none at all (--no-ledger).
struct LedgerChoice {
  std::optional<std::string> file;
  bool none = false;
};

// From --ledger FILE and --no-ledger; nullopt (with a message) when both
// are given.
std::optional<LedgerChoice> LedgerChoiceOf(const Options& options, std::ostream& err);

// The ledger `choice` names (not none), opened to write (made when it is
// missing, unless `existing`; upgraded when it is older) for `what` ("the
// licence", "the order"), or to read (`file`, or the default ledger).
// nullptr, with the message and the exit status in `code`, when it cannot
// be had.
std::unique_ptr<Ledger> OpenToWrite(const LedgerChoice& choice, std::string_view what,
                                    std::ostream& err, int& code, bool existing = false);
std::unique_ptr<Ledger> OpenToRead(const std::optional<std::string>& file, std::ostream& err,
                                   int& code);

// "The ledger could not be written: WHY; nothing was written."; kExitOutput.
int LedgerFailed(std::ostream& err, const std::string& why);

// A licence to sign: its terms (without a licence number the ledger gives
// one), the request it came from, and the options that gave its terms;
// for the ledger, who issues it, the order it is issued on and what makes
// it.
struct LicenceToSign {
  Terms terms;
  std::optional<std::string> request;
  TermOptions names;
  std::optional<std::string> issuer;
  std::optional<std::string> orderKey;
  LicenceKind kind = LicenceKind::kIssued;
};

// A licence signed.
struct SignedLicence {
  std::optional<std::string> number;
  std::string text;
};

// Delivers the licences signed (writes them out); the exit status. On
// failure it leaves nothing of what it wrote.
using Deliver = std::function<int(const std::vector<SignedLicence>&)>;
// Takes back what Deliver delivered (when the ledger could not be committed).
// Empty when a delivery cannot be taken back (standard output): then the
// ledger is committed before the licences are delivered.
using TakeBack = std::function<void(const std::vector<SignedLicence>&)>;

// What is checked inside the write transaction, once it has begun and
// before anything is numbered or signed, so that no other writer changes
// what it saw until the licences are recorded (seats taken, a licence
// superseded): it returns the exit status (not kExitOk: refused, its
// message given), may complete `allToSign` from the ledger (the order a
// renewal keeps), or may give in `again` a licence recorded already, which
// is then delivered in place of new ones, nothing being recorded.
using Admit = std::function<int(Ledger& ledger, std::vector<LicenceToSign>& allToSign,
                                std::optional<SignedLicence>& again, std::ostream& err)>;

// Signs every licence of `allToSign` with `key`, issued at `issuedAt`, and
// records each in the ledger, all in one transaction: `admit` (when given
// and there is a ledger) is asked first; a licence number that is recorded
// already or given twice is refused (kExitRefused) before anything is
// signed; then the licences are delivered, and the transaction is
// committed only when they all were (otherwise it is rolled back) -- or,
// with an empty `takeBack`, committed first and the licences delivered
// only when it was (a licence printed is recorded, whatever happens to it
// then). Without a ledger (--no-ledger) a licence keeps the number it was
// given, or has none. Their terms are to be checked with FieldsOf before.
// The exit status.
int SignRecordAndDeliver(const std::vector<LicenceToSign>& allToSign, std::int64_t issuedAt,
                         const signature::PrivateKey& key, const LedgerChoice& ledger,
                         const Deliver& deliver, const TakeBack& takeBack, std::ostream& err,
                         const Admit& admit = {});

// The usual delivery of one licence: to the new file `file`, or to `out`
// when there is none or it is "-"; and how it is taken back (none for
// `out`).
Deliver DeliverOne(std::optional<std::string_view> file, std::ostream& out, std::ostream& err);
TakeBack TakeBackOne(std::optional<std::string_view> file);

// Refused (kExitOutput, the message on `err`) when the folder of the file
// `file` of -o is not there, or -o is empty, before anything is signed or
// recorded;
// nullopt when it is (or the licence goes to standard output).
std::optional<int> RefuseMissingFolder(std::optional<std::string_view> file, std::ostream& err);

// SignRecordAndDeliver for one licence, delivered as usual: to the new
// file `file` (a file is recorded only once it was written), or to `out`
// when there is none or it is "-" (recorded before it is printed); then
// its IssuedNote on `err`.
int SignRecordAndDeliverOne(const LicenceToSign& toSign, std::int64_t issuedAt,
                            const signature::PrivateKey& key, const LedgerChoice& ledger,
                            std::optional<std::string_view> file, std::ostream& out,
                            std::ostream& err, const Admit& admit = {});

// The line a command gives on `err` once it issued a licence, standard
// output being left to the licence itself: "Issued licence L-000005 to
// FILE." (or "on standard output" when `file` is none or "-"), with the
// licence it renews or moves (`toSign`'s kind and Supersedes), and saying
// so when it was not recorded (`recorded` false: --no-ledger). Made before
// the licence is delivered and printed after: running short of memory for
// it then leaves nothing written, never a licence told of as not issued.
std::string IssuedNote(const LicenceToSign& toSign, const std::optional<std::string>& number,
                       std::optional<std::string_view> file, bool recorded);

// `deliver`, with the IssuedNote of each licence made into `note` first.
Deliver NotedDeliver(Deliver deliver, const LicenceToSign& toSign,
                     std::optional<std::string_view> file, bool recorded, std::string& note);

// The moment `time` (seconds since 1970 UTC) as YYYY-MM-DDTHH:MM:SSZ.
std::string MomentOf(std::int64_t time);

}  // namespace sysid::licence_tool
