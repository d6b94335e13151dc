// A customer's computer activated on an order: the order key and the
// computer (a request as systemid --request prints it, or System Ids) in, a
// licence or the reason there is none out. The order is read and the
// computer checked here, the seat taken by IssueOnSeat (orders.h), in the
// same transaction as issue --order takes one; the service's page and its
// API show the outcome in their own words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licence_tool/cli/tool.h"
#include "sysid/crypto/signature.h"

namespace sysid::licence_tool {

struct ActivationOutcome {
  enum class Kind {
    kIssued,        // a new licence, on one more seat
    kGivenAgain,    // the computer holds a seat already: its licence again
    kNotAKey,       // the order key is not one (other symbols, another length)
    kKeyTypo,       // the order key's check symbol does not match
    kUnknownOrder,  // no order of that key is recorded
    kMalformed,     // not a request, or an Id that is no System Id
    kEdited,        // a request changed after systemid wrote it
    kNameOnly,      // only the computer name's Id, which the order does not allow
    kExpired,       // the order's licences have ended
    kNoSeat,        // every seat is held
    kNoKey,         // the service has no signing key
    kLedgerDown,    // the ledger does not answer
    kFailed,        // signing or recording failed: the service's fault
  };
  // A licence that holds a seat: its number and when it was issued
  // (YYYY-MM-DDTHH:MM:SSZ).
  struct Holder {
    std::string number;
    std::string issuedAt;
  };
  Kind kind = Kind::kFailed;
  std::string number;   // kIssued, kGivenAgain: the licence's number
  std::string licence;  // kIssued, kGivenAgain: the licence, whole
  std::string licensee;  // the order's, once it was found
  std::int64_t seats = 0;      // the order's, once it was found
  std::int64_t seatsUsed = 0;  // kIssued, kGivenAgain: with this licence's
  std::vector<Holder> holders;  // kNoSeat
  std::string heldBy;  // kNoSeat: "L-000001 (ID ...), ..." (safe to print)
  // What went wrong, never shown to the customer as it is: for kMalformed of
  // a request and for kLedgerDown the reason alone (outside text, not yet
  // escaped); otherwise the tool's messages as issue --order prints them.
  std::string message;
};

// The computer to activate: the text of a request, or System Ids.
struct ActivationComputer {
  std::optional<std::string> request;
  std::vector<std::string> ids;
};

// What a customer pasted (into the page): a request when it holds a
// request's first line, otherwise one System Id.
ActivationComputer PastedComputer(std::string_view pasted);

struct ActivationSettings {
  std::string ledger;  // a file, or a postgresql:// URL
  const signature::PrivateKey* key = nullptr;  // none: kNoKey, once the order is found
  std::string issuer;  // recorded with each licence
};

// Activates `computer` on the order of `orderKey` at `now` (seconds since
// 1970 UTC). The checks, in their order: the key, the request's form, the
// order, the signing key, a name-only Id the order does not allow, then the
// seat.
ActivationOutcome Activate(const ActivationSettings& settings, std::string_view orderKey,
                           const ActivationComputer& computer, std::int64_t now);

}  // namespace sysid::licence_tool
