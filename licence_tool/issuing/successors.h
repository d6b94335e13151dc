// What renew and transfer share: the licence they start from (a file, or a
// number the ledger records), checked to be one the key signed, the
// licence with its terms that is to supersede it, and the check, inside
// the write transaction, that nothing superseded or revoked it already (a
// licence is superseded once, so that renewals never fork).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/crypto/signature.h"
#include "sysid/licence/licence.h"

namespace sysid::licence_tool {

// The licence the command starts from, and what messages call it.
struct OldLicence {
  std::string text;
  std::string name;  // Quoted file name, or "L-000002 of the ledger"
};

// The licence `given` names: the file `given` when something is there;
// otherwise, when the ledger of `ledger` (not none) records a licence of
// that number, its text. A text that looks like a ledger's number
// (L-000002) but is recorded nowhere is refused (kExitRefused); anything
// else is a file that could not be read (kExitNoInput). nullopt, with the
// message and `code`, when there is no licence.
std::optional<OldLicence> ReadOldLicence(std::string_view given, const LedgerChoice& ledger,
                                         std::ostream& err, int& code);

// The old licence, when `key` signed it: only a licence this key signed is
// renewed or transferred by it. nullopt, with the message and `code`,
// otherwise.
std::optional<licence::Licence> SignedWithKey(const OldLicence& old,
                                              const signature::PrivateKey& key, std::ostream& err,
                                              int& code);

// The first value of the field `name` of `old`.
std::optional<std::string> FirstValue(const licence::Licence& old, std::string_view name);

// A licence with the terms of `old` (its product, licensee, Not-Before,
// dates, features and System Ids) that supersedes it, of `kind`. nullopt,
// with the message, for an old licence without a number, which nothing
// could name.
std::optional<LicenceToSign> SuccessorOf(const licence::Licence& old, const OldLicence& named,
                                         LicenceKind kind, std::ostream& err);

// Inside the write transaction of `ledger`: refuses (kExitRefused, with
// the message) the licence `number` when a licence recorded supersedes it
// already, naming that one ("...; renew L-000002 instead", `command` being
// "renew" or "transfer"), or when it is revoked. Its record, when it is
// recorded, in `old`. The exit status.
int CheckSupersedable(Ledger& ledger, const std::string& number, std::string_view command,
                      std::optional<LedgerRecord>& old, std::ostream& err);

}  // namespace sysid::licence_tool
