// revocations: the vendor's signed revocation list of every licence the
// ledger shows revoked or superseded, numbered one after the last list
// written to the ledger, and recorded there with its text.
#include <filesystem>
#include <set>
#include <span>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/revocations/revocations.h"
#include "sysid/id/text.h"
#include "sysid/licence/check.h"
#include "sysid/licence/revocations.h"

namespace sysid::licence_tool {

namespace {

// What is wrong with the command line of revocations: its usage status;
// nullopt when nothing is.
std::optional<int> ListUsage(const Options& options, std::ostream& err) {
  if (!options.plain.empty()) {
    return Usage(err, "revocations takes no file but -o FILE: " + Quoted(options.plain[0]));
  }
  if (const auto missing = Missing(options, {"--key"})) return Usage(err, *missing);
  return std::nullopt;
}

// A Revoked line for each licence of `records` revoked, and for each
// superseded by a renewal or a transfer (the first licence that names it),
// those recorded in the order they were made; a licence of another ledger
// that a renewal recorded here supersedes, where that renewal is.
std::vector<licence::Revocation> RevokedOf(const std::vector<LedgerRecord>& records) {
  std::set<std::string> recorded;
  for (const LedgerRecord& record : records) recorded.insert(record.number);
  std::vector<licence::Revocation> revoked;
  std::set<std::string> foreign;
  for (const LedgerRecord& record : records) {
    if (record.supersedes && !recorded.contains(*record.supersedes) &&
        foreign.insert(*record.supersedes).second) {
      revoked.push_back({*record.supersedes, record.number});
    }
    if (record.revocation) {
      revoked.push_back({record.number, std::nullopt});
    } else if (record.supersededBy) {
      revoked.push_back({record.number, record.supersededBy});
    }
  }
  return revoked;
}

// The list of `fields` signed by `key`, checked to read back as these
// fields and to verify with the key's own public key (read as a program's
// key ring reads it). nullopt, with the message and `code`, otherwise.
std::optional<std::string> SignList(const std::vector<licence::Field>& fields,
                                    const signature::PrivateKey& key, std::ostream& err,
                                    int& code) {
  code = kExitSoftware;
  try {
    const std::string signedBytes = licence::RevocationSignedBytes(fields);
    const std::vector<std::uint8_t> sig = key.Sign(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(signedBytes.data()), signedBytes.size()));
    std::string text = licence::FormatSigned(licence::kRevocationsBeginLine,
                                             licence::kRevocationsEndLine, fields, sig);
    const licence::KeyRing ring = licence::ReadKeyRing(key.PublicKeyPem());
    licence::Revocations back;
    std::string why;
    const licence::Verification verified =
        ring.status == licence::KeyRing::Status::kRead
            ? licence::VerifyRevocations(text, ring.keys, back, why)
            : licence::Verification::kFailed;
    if (verified == licence::Verification::kFailed) {
      Refuse(err, code,
             "The revocation list made could not be checked: the program ran short of memory "
             "or the platform's library failed");
      return std::nullopt;
    }
    if (verified != licence::Verification::kValid || back.fields != fields) {
      Refuse(err, code, "The revocation list made did not verify with the key's own public key",
             EscapedForTerminal(why));
      return std::nullopt;
    }
    code = kExitOk;
    return text;
  } catch (const signature::SignatureError& failure) {
    err << "The revocation list could not be signed: " << failure.what() << "\n";
    return std::nullopt;
  }
}

// The list the ledger gives, signed with `key` (of `keyId`) at `now`,
// recorded in `ledger` (not committed). nullopt, with the message and
// `code`, otherwise.
std::optional<std::string> MakeList(Ledger& ledger, const signature::PrivateKey& key,
                                    const std::string& keyId, std::int64_t now, std::ostream& err,
                                    int& code) {
  std::string why;
  const std::optional<std::vector<LedgerRecord>> records = ledger.All(why);
  const std::optional<std::int64_t> sequence =
      records ? ledger.NextListSequence(why) : std::nullopt;
  if (!sequence) {
    code = LedgerFailed(err, why);
    return std::nullopt;
  }
  const std::string issued = MomentOf(now);
  const std::vector<licence::Revocation> revoked = RevokedOf(*records);
  const std::optional<std::vector<licence::Field>> fields =
      licence::RevocationFields(issued, static_cast<std::uint64_t>(*sequence), keyId, revoked, why);
  if (!fields) {
    code = Refuse(err, kExitRefused,
                  "The revocation list could not be made: " + EscapedForTerminal(why));
    return std::nullopt;
  }
  std::optional<std::string> text = SignList(*fields, key, err, code);
  if (!text) return std::nullopt;
  if (!ledger.RecordList({*sequence, issued, keyId, *text}, why)) {
    code = LedgerFailed(err, why);
    return std::nullopt;
  }
  return text;
}

// The list delivered as a licence is: printed once the ledger is committed,
// or written to the new file `file` and then committed (the file taken away
// again when the ledger cannot be). The exit status.
int DeliverList(Ledger& ledger, const std::string& text, std::optional<std::string_view> file,
                std::ostream& out, std::ostream& err) {
  std::string why;
  if (!file || *file == "-") {
    if (!ledger.Commit(why)) return LedgerFailed(err, why);
    out << text;
    out.flush();
    if (out) return kExitOk;
    err << "The revocation list could not be written to standard output; it is recorded in the "
           "ledger all the same.\n";
    return kExitOutput;
  }
  switch (WriteNewFile(*file, text, false)) {
    case Written::kOk:
      break;
    case Written::kExists:
      return Refuse(err, kExitExists, Quoted(*file) + " exists already");
    case Written::kFailed:
      return Refuse(err, kExitOutput,
                    "The revocation list could not be written to " + Quoted(*file));
  }
  if (!ledger.Commit(why)) {
    std::error_code ignored;
    std::filesystem::remove(PathOf(*file), ignored);
    err << "The ledger could not be written: " << why
        << "; the revocation list was not recorded, and its file was removed.\n";
    return kExitOutput;
  }
  return kExitOk;
}

// The last list recorded in `ledger`, when it names what the ledger shows
// revoked and superseded now; nullopt when a new one is needed (none was
// written, or a licence was revoked or superseded since), or with `code`
// set when the ledger could not be read.
std::optional<std::string> UnchangedList(Ledger& ledger, std::ostream& err, int& code) {
  std::string why;
  std::optional<RevocationListRecord> last;
  const std::optional<std::vector<LedgerRecord>> records = ledger.All(why);
  if (!records || !ledger.LastList(last, why)) {
    err << "The ledger could not be read: " << why << ".\n";
    code = kExitNoInput;
    return std::nullopt;
  }
  if (!last) return std::nullopt;
  const std::optional<licence::Revocations> list = licence::ParseRevocations(last->text, why);
  if (!list || list->revoked != RevokedOf(*records)) return std::nullopt;
  return last->text;
}

}  // namespace

std::optional<std::string> CurrentRevocationList(const LedgerChoice& choice,
                                                 const signature::PrivateKey* key,
                                                 std::int64_t now, std::ostream& err,
                                                 int& code, bool* needsKey) {
  code = kExitOk;
  {
    const std::unique_ptr<Ledger> reading = OpenToRead(choice.file, err, code);
    if (!reading) return std::nullopt;
    std::optional<std::string> last = UnchangedList(*reading, err, code);
    if (last || code != kExitOk) return last;
  }
  if (key == nullptr) {
    if (needsKey != nullptr) *needsKey = true;
    code = Refuse(err, kExitUsage, "A new revocation list is needed, and there is no key to sign it");
    return std::nullopt;
  }
  const std::optional<std::string> keyId = Fingerprint(key->PublicKeyPem());
  if (!keyId) {
    code = Refuse(err, kExitSoftware,
                  "The key's fingerprint could not be made: the program ran short of memory or "
                  "the platform's library failed");
    return std::nullopt;
  }
  const std::unique_ptr<Ledger> ledger = OpenToWrite(choice, "the revocation list", err, code, true);
  if (!ledger) return std::nullopt;
  // Another writer may have made it meanwhile.
  if (std::optional<std::string> last = UnchangedList(*ledger, err, code); last || code != kExitOk) {
    return last;
  }
  std::optional<std::string> text = MakeList(*ledger, *key, *keyId, now, err, code);
  if (!text) return std::nullopt;
  std::string why;
  if (!ledger->Commit(why)) {
    code = LedgerFailed(err, why);
    return std::nullopt;
  }
  return text;
}

int WriteRevocations(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
                     std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--key", "--passphrase-file", "-o", "--ledger"};
  std::string problem;
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (const auto usage = ListUsage(options, err)) return *usage;
  int code = kExitOk;
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(*options.One("--key"), options.One("--passphrase-file"), err, code);
  if (!key) return code;
  const std::optional<std::string> keyId = Fingerprint(key->PublicKeyPem());
  if (!keyId) {
    return Refuse(err, kExitSoftware,
                  "The key's fingerprint could not be made: the program ran short of memory or "
                  "the platform's library failed");
  }
  const LedgerChoice choice{.file = options.Text("--ledger"), .none = false};
  const std::unique_ptr<Ledger> ledger =
      OpenToWrite(choice, "the revocation list", err, code, true);
  if (!ledger) return code;
  const std::optional<std::string> text = MakeList(*ledger, *key, *keyId, now(), err, code);
  if (!text) return code;
  return DeliverList(*ledger, *text, options.One("-o"), out, err);
}

}  // namespace sysid::licence_tool
