// A customer's computer activated on an order: the order key and what the
// customer pasted (a request as systemid --request prints it, or one
// System Id) in, a licence or the reason there is none out. The same
// checks and the same seat-taking transaction as issue --order, for the
// service's page and routes, which show the outcome in their own words.
#pragma once

#include <cstdint>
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
    kMalformed,     // neither a request nor a System Id
    kEdited,        // a request changed after systemid wrote it
    kNameOnly,      // only the computer name's Id, which the order does not allow
    kExpired,       // the order's licences have ended
    kNoSeat,        // every seat is held
    kFailed,        // the ledger or the key failed: the service's fault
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
  std::int64_t seats = 0;  // the order's, once it was found
  std::vector<Holder> holders;  // kNoSeat
  // The tool's own message (as issue --order would print it), for the
  // service's log; never shown to the customer.
  std::string message;
};

struct ActivationSettings {
  std::string ledger;  // the ledger's file
  const signature::PrivateKey* key = nullptr;
  std::string issuer;  // recorded with each licence
};

// Activates the computer of `pasted` on the order of `orderKey`.
ActivationOutcome Activate(const ActivationSettings& settings, std::string_view orderKey,
                           std::string_view pasted, const Clock& now);

}  // namespace sysid::licence_tool
