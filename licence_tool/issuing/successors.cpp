#include "licence_tool/issuing/successors.h"

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/tool.h"
#include "sysid/id/text.h"
#include "sysid/licence/check.h"

namespace sysid::licence_tool {

namespace {

// The licence numbered `given` in the ledger of `choice`, into `found`
// when it is recorded there. False, with the message and `code`, when
// `given` looks like a ledger's number and the ledger does not give it;
// for any other text the ledger is looked in quietly, the file's message
// saying what is wrong when it is not there either.
bool FromLedger(std::string_view given, const LedgerChoice& choice,
                std::optional<OldLicence>& found, std::ostream& err, int& code) {
  const bool number = IsLedgerNumber(given);
  std::string why;
  std::optional<std::string> file = choice.file;
  if (!file && Ledger::Available(why)) file = DefaultLedgerFile(why);
  std::unique_ptr<Ledger> ledger;
  if (file) ledger = Ledger::Open(*file, Ledger::Mode::kRead, false, why);
  if (!ledger) {
    if (!number) return true;
    err << "The licence " << EscapedForTerminal(given) << " could not be looked up: " << why
        << ".\n";
    code = Ledger::Available(why) ? kExitNoInput : kExitUnavailable;
    return false;
  }
  std::optional<LedgerRecord> record;
  if (!ledger->Find(std::string(given), record, why)) {
    err << "The ledger " << LedgerName(*file) << " could not be read: " << why << ".\n";
    code = kExitNoInput;
    return false;
  }
  if (record) {
    found = OldLicence{record->text, EscapedForTerminal(given) + " of the ledger"};
    return true;
  }
  if (!number) return true;
  code = Refuse(err, kExitRefused,
                "No licence " + EscapedForTerminal(given) + " is recorded in the ledger " +
                    LedgerName(*file) + ", and there is no file of that name");
  return false;
}

// "was renewed already" and the like, for a licence superseded by
// `successor`.
std::string_view SupersededHow(LicenceKind successor) {
  return successor == LicenceKind::kTransfer ? "was transferred already" : "was renewed already";
}

}  // namespace

std::optional<OldLicence> ReadOldLicence(std::string_view given, const LedgerChoice& choice,
                                         std::ostream& err, int& code) {
  if (!Exists(given) && !choice.none) {
    std::optional<OldLicence> recorded;
    if (!FromLedger(given, choice, recorded, err, code)) return std::nullopt;
    if (recorded) return recorded;
  }
  code = kExitNoInput;
  std::optional<std::string> text = ReadInput(given, "licence file", err, licence::kMaxLicenceSize);
  if (!text) return std::nullopt;
  code = kExitOk;
  return OldLicence{std::move(*text), Quoted(given)};
}

std::optional<licence::Licence> SignedWithKey(const OldLicence& named,
                                              const signature::PrivateKey& key, std::ostream& err,
                                              int& code) {
  licence::Licence old;
  switch (licence::VerifySigned(named.text, key.PublicKeyPem(), old)) {
    case licence::Signed::kVerified:
      return old;
    case licence::Signed::kRefused:
      err << "The licence " << named.name << " is not a well-formed licence signed with "
          << "this key; nothing was written.\n";
      code = kExitRefused;
      return std::nullopt;
    case licence::Signed::kFailed:
      err << "The licence " << named.name << " could not be checked (the platform's "
          << "signature check failed).\n";
      code = kExitSoftware;
      return std::nullopt;
  }
  code = kExitSoftware;
  return std::nullopt;
}

std::optional<std::string> FirstValue(const licence::Licence& old, std::string_view name) {
  const std::vector<std::string_view> values = licence::Values(old, name);
  if (values.empty()) return std::nullopt;
  return std::string(values.front());
}

std::optional<LicenceToSign> SuccessorOf(const licence::Licence& old, const OldLicence& named,
                                         LicenceKind kind, std::ostream& err) {
  // Supersedes names the old licence by its number: without one there is
  // nothing a successor could name, so none is made.
  const std::optional<std::string> oldNumber = FirstValue(old, "Licence");
  if (!oldNumber) {
    err << "The licence " << named.name << " has no Licence number, so a "
        << (kind == LicenceKind::kTransfer ? "transfer" : "renewal")
        << " could not say which licence it supersedes; issue a new licence with 'issue' "
        << "instead.\n";
    return std::nullopt;
  }
  LicenceToSign toSign;
  toSign.kind = kind;
  Terms& terms = toSign.terms;
  terms.product = old.product;
  terms.licensee = FirstValue(old, "Licensee");
  terms.supersedes = oldNumber;
  terms.notBefore = FirstValue(old, "Not-Before");
  terms.expires = FirstValue(old, "Expires");
  terms.updatesUntil = FirstValue(old, "Updates-Until");
  terms.features = old.features;
  terms.ids = old.systemIds;
  toSign.names.notBefore = "the old licence's Not-Before";
  toSign.names.expires = "the old licence's Expires date";
  toSign.names.id = "the old licence's System-Id";
  return toSign;
}

int CheckSupersedable(Ledger& ledger, const std::string& number, std::string_view command,
                      std::optional<LedgerRecord>& old, std::ostream& err) {
  std::string why;
  const std::optional<std::vector<LedgerRecord>> successors = ledger.Superseding(number, why);
  if (!successors || !ledger.Find(number, old, why)) return LedgerFailed(err, why);
  const std::string named = EscapedForTerminal(number);
  if (!successors->empty()) {
    const LedgerRecord& successor = successors->front();
    const std::string next = EscapedForTerminal(successor.number);
    return Refuse(err, kExitRefused,
                  named + " " + std::string(SupersededHow(successor.kind)) +
                      ": it is superseded by " + next + "; " + std::string(command) + " " + next +
                      " instead");
  }
  if (old && old->revocation) {
    return Refuse(err, kExitRefused,
                  "The licence " + named + " was revoked on " + old->revocation->revokedAt + " (" +
                      EscapedForTerminal(old->revocation->reason) +
                      "): a revoked licence is neither renewed nor transferred");
  }
  return kExitOk;
}

}  // namespace sysid::licence_tool
