// Revoking a licence and the signed revocation list, as the commands
// revoke and revocations and the service's routes do them alike.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/crypto/signature.h"

namespace sysid::licence_tool {

enum class RevokeOutcome {
  kRevoked,
  kUnknown,  // no such licence is recorded
  kAlready,  // it is revoked or superseded already
  kFailed,   // the ledger could not be had or written
};

struct Revoked {
  RevokeOutcome outcome = RevokeOutcome::kFailed;
  int code = kExitSoftware;  // the exit status
  std::string revokedAt;     // kRevoked: YYYY-MM-DDTHH:MM:SSZ
};

// Records the revocation of the licence `number` for `reason` (one line,
// checked) by `issuer` at `now` in the ledger `choice` names (which must
// exist); refused, with the message on `err`, when it is not recorded or
// is revoked or superseded already.
Revoked RevokeLicence(const LedgerChoice& choice, const std::string& number,
                      const std::string& reason, const std::optional<std::string>& issuer,
                      std::int64_t now, std::ostream& err);

// The revocation list of the ledger `ledger` as it stands: the last list
// recorded, as it was recorded, when it names what the ledger shows revoked
// and superseded now; else a new one on the function revocations uses,
// signed with `key` at `now` and recorded under the next Sequence
// (committed). nullopt, with the message and `code`, otherwise;
// `needsKey` is set when a new list was needed and `key` is null.
std::optional<std::string> CurrentRevocationList(const LedgerChoice& ledger,
                                                 const signature::PrivateKey* key,
                                                 std::int64_t now, std::ostream& err, int& code,
                                                 bool* needsKey);

}  // namespace sysid::licence_tool
