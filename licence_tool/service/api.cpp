#include "licence_tool/service/api.h"

#include <sstream>

#include "licence_tool/cli/files.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/activation.h"
#include "licence_tool/orders/order_key.h"
#include "licence_tool/orders/orders.h"
#include "sysid/id/system_id.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool::service {

namespace {

Response TooMany(std::int64_t seconds) {
  Response response = ErrorResponse(
      429, "too_many_failures",
      "Too many failed activations from this address or on this order key; try again in " +
          DecimalText(static_cast<long long>(seconds)) + " s");
  response.headers.emplace_back("Retry-After", DecimalText(static_cast<long long>(seconds)));
  return response;
}

Response NoKey() {
  return ErrorResponse(503, "no_key",
                       "The service has no signing key (serve --key): it cannot sign now");
}

Response LedgerUnavailable() {
  return ErrorResponse(503, "ledger_unavailable",
                       "The ledger does not answer; the service's log says why");
}

// What the tool's messages on `err` say, as one line for a client: its
// notes and warnings left out.
std::string MessageOf(const std::string& said) {
  std::string message;
  std::istringstream lines(said);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.starts_with("Note: ") || line.starts_with("Warning: ")) continue;
    message += (message.empty() ? "" : " ") + line;
  }
  return message.empty() ? std::string("The service could not do it") : message;
}

// The computer an activation or a transfer names: {"request": TEXT} or
// {"system_ids": [ID, ...]}, one of the two. nullopt, with the answer
// in `refusal`, when the body gives neither, both or a wrong type.
struct Computer {
  std::optional<request::Request> request;
  std::vector<std::string> ids;
};

std::optional<Computer> ComputerOf(const nlohmann::json& body, Response& refusal) {
  const bool hasRequest = body.contains("request");
  const bool hasIds = body.contains("system_ids");
  if (hasRequest == hasIds) {
    refusal = ErrorResponse(400, "bad_fields",
                            "Give the computer as \"request\" (the text systemid --request "
                            "prints) or as \"system_ids\" (a list of System Ids), one of them");
    return std::nullopt;
  }
  Computer computer;
  if (hasRequest) {
    const nlohmann::json& text = body["request"];
    if (!text.is_string()) {
      refusal = ErrorResponse(400, "bad_fields", "\"request\" must be a string");
      return std::nullopt;
    }
    std::string why;
    computer.request = request::Read(text.get<std::string>(), why);
    if (!computer.request) {
      refusal = ErrorResponse(422, "bad_request",
                              "\"request\" is not what systemid --request prints: " +
                                  EscapedForTerminal(why));
      return std::nullopt;
    }
    return computer;
  }
  const nlohmann::json& ids = body["system_ids"];
  if (!ids.is_array() || ids.empty() || ids.size() > 64) {
    refusal = ErrorResponse(400, "bad_fields",
                            "\"system_ids\" must be a list of 1 to 64 System Ids");
    return std::nullopt;
  }
  for (const nlohmann::json& id : ids) {
    if (!id.is_string()) {
      refusal = ErrorResponse(400, "bad_fields", "\"system_ids\" must hold strings only");
      return std::nullopt;
    }
    computer.ids.push_back(id.get<std::string>());
  }
  return computer;
}

// The body's fields, each of `known`: nullopt, or the answer refusing it.
std::optional<Response> UnknownField(const nlohmann::json& body,
                                     std::initializer_list<std::string_view> known) {
  if (!body.is_object()) return ErrorResponse(400, "bad_fields", "The body must be a JSON object");
  for (const auto& [name, value] : body.items()) {
    bool found = false;
    for (const std::string_view field : known) found = found || name == field;
    if (!found) {
      return ErrorResponse(400, "bad_fields",
                           "The body has a field this route does not take: " + Quoted(name));
    }
  }
  return std::nullopt;
}

// A licence a client gets, as activations answer it.
nlohmann::ordered_json LicenceAnswer(const ActivationOutcome& outcome) {
  return {{"number", outcome.number},
          {"licence", outcome.licence},
          {"seats", outcome.seats},
          {"seats_used", outcome.seatsUsed}};
}

class Activations {
 public:
  explicit Activations(const ApiSettings& settings)
      : settings_(settings),
        limiter_(settings.failures ? settings.failures
                                   : std::make_shared<FailureLimiter>(settings.maxFailures,
                                                                      settings.failureWindow)) {}

  Response Answer(const Request& request) {
    const auto now = std::chrono::steady_clock::now();
    const std::string client = "client " + request.client;
    if (const auto wait = limiter_->Wait(client, now)) return TooMany(*wait);
    std::optional<std::string> key;
    Response response = Activate(request, key);
    if (response.status == 429) return response;
    if (response.status == 400 || response.status == 404 || response.status == 409 ||
        response.status == 422) {
      limiter_->Failed(client, now);
      if (key) limiter_->Failed("order " + *key, now);
    }
    return response;
  }

 private:
  // The activation of orders/activation.h, its outcome answered in JSON.
  Response Activate(const Request& request, std::optional<std::string>& key) {
    Response refusal;
    const std::optional<nlohmann::json> body = JsonBody(request, refusal);
    if (!body) return refusal;
    if (auto unknown = UnknownField(*body, {"order", "request", "system_ids"})) return *unknown;
    if (!body->contains("order") || !(*body)["order"].is_string()) {
      return ErrorResponse(400, "bad_fields", "\"order\" must be the order's key, a string");
    }
    const std::optional<Computer> computer = ComputerOf(*body, refusal);
    if (!computer && refusal.status == 400) return refusal;
    const std::string orderKey = (*body)["order"].get<std::string>();
    // Attempts on an order key held back are not made (the key read here
    // for its count alone: Activate reads it again, and answers a key that
    // is none before the request).
    std::string read;
    if (ReadOrderKey(orderKey, read) == KeyRead::kOk) {
      key = read;
      if (const auto wait = limiter_->Wait("order " + read, std::chrono::steady_clock::now())) {
        return TooMany(*wait);
      }
      if (!computer) return refusal;  // a request refused
    }
    ActivationComputer wanted;
    if (computer) {
      if (computer->request) wanted.request = request::Write(*computer->request);
      wanted.ids = computer->ids;
    }
    const ActivationSettings activation{settings_.ledger, settings_.key.get(),
                                        std::string(kActivationIssuer)};
    const ActivationOutcome outcome =
        licence_tool::Activate(activation, orderKey, wanted, settings_.now());
    using Kind = ActivationOutcome::Kind;
    switch (outcome.kind) {
      case Kind::kIssued: return JsonResponse(201, LicenceAnswer(outcome));
      case Kind::kGivenAgain: return JsonResponse(200, LicenceAnswer(outcome));
      case Kind::kNotAKey:
        return ErrorResponse(404, "unknown_order",
                             "No order has this key: an order key is 20 letters and digits and "
                             "a check symbol, as K7QM-2XRT-9VHD-PW4N-C3ZA-7");
      case Kind::kKeyTypo:
        return ErrorResponse(404, "unknown_order",
                             "No order has this key: its check symbol (the last) does not match "
                             "the rest, so a symbol was mistyped; check the key");
      case Kind::kUnknownOrder:
        return ErrorResponse(404, "unknown_order", "No order with this key is recorded");
      case Kind::kNoKey: return NoKey();
      case Kind::kLedgerDown:
        if (settings_.event) {
          settings_.event("the ledger does not answer: " + EscapedForTerminal(outcome.message));
        }
        return LedgerUnavailable();
      case Kind::kNoSeat:
        return ErrorResponse(
            409, "no_seat",
            "The order has " + DecimalText(static_cast<long long>(outcome.seats)) +
                (outcome.seats == 1 ? " seat" : " seats") + ", all held: " + outcome.heldBy +
                ". Ask your vendor to move one of them to this computer");
      case Kind::kMalformed:
        if (wanted.request) {
          return ErrorResponse(422, "bad_request",
                               "\"request\" is not what systemid --request prints: " +
                                   EscapedForTerminal(outcome.message));
        }
        return ErrorResponse(422, "refused", MessageOf(outcome.message));
      case Kind::kNameOnly:
        if (!wanted.request) return ErrorResponse(422, "name_only", outcome.message);
        return ErrorResponse(422, "refused", MessageOf(outcome.message));
      case Kind::kEdited:
      case Kind::kExpired: return ErrorResponse(422, "refused", MessageOf(outcome.message));
      case Kind::kFailed: break;
    }
    if (settings_.event) settings_.event("an activation failed: " + MessageOf(outcome.message));
    return ErrorResponse(500, "failed",
                         "The licence could not be issued; the service's log says why");
  }

  const ApiSettings settings_;
  const std::shared_ptr<FailureLimiter> limiter_;
};

}  // namespace

std::vector<Route> ApiRoutes(const ApiSettings& settings) {
  auto activations = std::make_shared<Activations>(settings);
  std::vector<Route> routes;
  routes.push_back({"POST", "/v1/activations", Access::kAnyone,
                    [activations](const Request& request, const Caller&) {
                      return activations->Answer(request);
                    }});
  return routes;
}

}  // namespace sysid::licence_tool::service
