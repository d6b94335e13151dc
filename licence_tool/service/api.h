// The licence service's API over the ledger: customers activate their own
// computers on their order's key, and a sales team shares one ledger
// (orders, licences, transfers, revocations and the revocation list).
// Every route reads and writes the ledger through the same functions as
// the commands, so that a seat is counted inside the transaction that
// takes it whichever of them, and whichever process, takes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "licence_tool/service/attempts.h"
#include "licence_tool/service/routes.h"
#include "sysid/crypto/signature.h"

namespace sysid::licence_tool::service {

// The failed activations (400, 404, 409, 422) taken from one client address,
// and on one order key, are counted by a FailureLimiter (attempts.h): once
// either has `maxFailures` in the last `failureWindow`, its next attempts are
// answered 429, with Retry-After.

struct ApiSettings {
  std::string ledger;  // a file, or a postgresql:// URL
  // The signing key; none: the routes that sign answer 503 no_key.
  std::shared_ptr<const signature::PrivateKey> key;
  std::function<std::int64_t()> now;  // seconds since 1970 UTC
  // Tells the service's log what went wrong where a client is told "the
  // service's log says why" (a sentence without its stop, safe to print).
  std::function<void(const std::string&)> event;
  unsigned maxFailures = kMaxFailures;
  std::chrono::seconds failureWindow = kFailureWindow;
  // The counts, shared with the customers' page; none: the API's own, of
  // maxFailures in failureWindow.
  std::shared_ptr<FailureLimiter> failures;
};

// The issuer the ledger records for a licence a customer activated.
inline constexpr std::string_view kActivationIssuer = "activation";

// The API's routes (see docs/service.md for what each takes and answers).
std::vector<Route> ApiRoutes(const ApiSettings& settings);

}  // namespace sysid::licence_tool::service
