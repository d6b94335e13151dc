// Signing licences into the ledger: the number each licence gets, the
// record, and the transaction around signing and delivering them, so that
// the ledger lists every licence given out: a licence file only once it
// was written, a licence printed before it is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/issuing.h"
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

// A licence to sign: its terms (without a licence number the ledger gives
// one), the request it came from, and the options that gave its terms.
struct LicenceToSign {
  Terms terms;
  std::optional<std::string> request;
  TermOptions names;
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

// Signs every licence of `allToSign` with `key`, issued at `issuedAt`, and
// records each in the ledger, all in one transaction: a licence number that is recorded
// already or given twice is refused (kExitRefused) before anything is
// signed; then the licences are delivered, and the transaction is committed
// only when they all were (otherwise it is rolled back) -- or, with an empty
// `takeBack`, committed first and the licences delivered only when it was
// (a licence printed is recorded, whatever happens to it then). Without a ledger
// (--no-ledger) a licence keeps the number it was given, or has none. The
// Their terms are to be checked with FieldsOf before. The exit status.
int SignRecordAndDeliver(const std::vector<LicenceToSign>& allToSign, std::int64_t issuedAt,
                         const signature::PrivateKey& key, const LedgerChoice& ledger,
                         const Deliver& deliver, const TakeBack& takeBack, std::ostream& err);

// SignRecordAndDeliver for one licence, delivered as usual: to the new
// file `file` (a file is recorded only once it was written), or to `out`
// when there is none or it is "-" (recorded before it is printed).
int SignRecordAndDeliverOne(const LicenceToSign& toSign, std::int64_t issuedAt,
                            const signature::PrivateKey& key, const LedgerChoice& ledger,
                            std::optional<std::string_view> file, std::ostream& out,
                            std::ostream& err);

// The moment `time` (seconds since 1970 UTC) as YYYY-MM-DDTHH:MM:SSZ.
std::string MomentOf(std::int64_t time);

}  // namespace sysid::licence_tool
