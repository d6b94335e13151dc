#include "licence_tool/service/api.h"

#include <sstream>

#include "licence_tool/cli/files.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/listing.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/activation.h"
#include "licence_tool/orders/order_key.h"
#include "licence_tool/orders/orders.h"
#include "licence_tool/revocations/revocations.h"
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
nlohmann::ordered_json LicenceAnswer(const std::string& number, const std::string& licence,
                                     std::int64_t seats, std::int64_t seatsUsed) {
  return {{"number", number}, {"licence", licence}, {"seats", seats}, {"seats_used", seatsUsed}};
}
nlohmann::ordered_json LicenceAnswer(const ActivationOutcome& outcome) {
  return LicenceAnswer(outcome.number, outcome.licence, outcome.seats, outcome.seatsUsed);
}

// A Deliver that keeps the licence for the answer (it cannot fail, so the
// ledger is committed first).
Deliver Kept() {
  return [](const std::vector<SignedLicence>&) { return static_cast<int>(kExitOk); };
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

// The ledger of `settings` opened to read; nullptr, the event told, when
// it does not answer.
std::unique_ptr<Ledger> ReadLedger(const ApiSettings& settings) {
  std::string why;
  std::unique_ptr<Ledger> ledger = Ledger::Open(settings.ledger, Ledger::Mode::kRead, false, why);
  if (!ledger && settings.event) {
    settings.event("the ledger does not answer: " + EscapedForTerminal(why));
  }
  return ledger;
}

Response LedgerFailedEvent(const ApiSettings& settings, const std::string& why) {
  if (settings.event) settings.event("the ledger does not answer: " + EscapedForTerminal(why));
  return LedgerUnavailable();
}

// A field of `body` that must be a string when given: nullopt when it is
// not given; false in `ok` with the answer in `refusal` when it is not one.
std::optional<std::string> TextField(const nlohmann::json& body, const char* name, bool& ok,
                                     Response& refusal) {
  if (!body.contains(name) || body[name].is_null()) return std::nullopt;
  if (!body[name].is_string()) {
    ok = false;
    refusal = ErrorResponse(400, "bad_fields", "\"" + std::string(name) + "\" must be a string");
    return std::nullopt;
  }
  return body[name].get<std::string>();
}

// A field that must be a whole number when given, as its decimal text.
std::optional<std::string> CountField(const nlohmann::json& body, const char* name, bool& ok,
                                      Response& refusal) {
  if (!body.contains(name) || body[name].is_null()) return std::nullopt;
  if (!body[name].is_number_integer()) {
    ok = false;
    refusal = ErrorResponse(400, "bad_fields", "\"" + std::string(name) + "\" must be a whole number");
    return std::nullopt;
  }
  return body[name].is_number_unsigned()
             ? std::to_string(body[name].get<std::uint64_t>())
             : std::to_string(body[name].get<std::int64_t>());
}

// POST /v1/orders: the terms of order add, checked by the same function;
// 201 {"order": KEY}, the token's name the order's issuer.
Response AddOrder(const ApiSettings& settings, const Request& request, const Caller& caller) {
  Response refusal;
  const std::optional<nlohmann::json> body = JsonBody(request, refusal);
  if (!body) return refusal;
  if (auto unknown = UnknownField(*body, {"product", "licensee", "seats", "expires",
                                          "updates_until", "features", "transfers_per_year",
                                          "allow_name_only"})) {
    return *unknown;
  }
  bool ok = true;
  OrderTerms terms;
  const std::optional<std::string> product = TextField(*body, "product", ok, refusal);
  const std::optional<std::string> licensee = TextField(*body, "licensee", ok, refusal);
  const std::optional<std::string> seats = CountField(*body, "seats", ok, refusal);
  terms.expires = TextField(*body, "expires", ok, refusal);
  terms.updatesUntil = TextField(*body, "updates_until", ok, refusal);
  terms.transfersPerYear = CountField(*body, "transfers_per_year", ok, refusal);
  if (!ok) return refusal;
  if (!product || !licensee || !seats) {
    return ErrorResponse(400, "bad_fields",
                         "\"product\", \"licensee\" and \"seats\" are needed");
  }
  terms.product = *product;
  terms.licensee = *licensee;
  terms.seats = *seats;
  if (body->contains("allow_name_only")) {
    if (!(*body)["allow_name_only"].is_boolean()) {
      return ErrorResponse(400, "bad_fields", "\"allow_name_only\" must be true or false");
    }
    terms.allowNameOnly = (*body)["allow_name_only"].get<bool>();
  }
  if (body->contains("features")) {
    const nlohmann::json& features = (*body)["features"];
    if (!features.is_array()) {
      return ErrorResponse(400, "bad_fields", "\"features\" must be a list of strings");
    }
    for (const nlohmann::json& feature : features) {
      if (!feature.is_string()) {
        return ErrorResponse(400, "bad_fields", "\"features\" must hold strings only");
      }
      terms.features.push_back(feature.get<std::string>());
    }
  }
  std::ostringstream said;
  std::optional<OrderRecord> order = CheckedOrder(terms, settings.now(), said);
  if (!order) return ErrorResponse(400, "bad_fields", MessageOf(said.str()));
  order->issuer = caller.token->name;
  if (RecordOrder(*order, LedgerChoice{.file = settings.ledger, .none = false}, said) !=
      kExitOk) {
    if (settings.event) settings.event("an order was not recorded: " + MessageOf(said.str()));
    return LedgerUnavailable();
  }
  return JsonResponse(201, {{"order", order->key}});
}

// GET /v1/orders/{KEY}: what order show --json prints.
Response ShowOrder(const ApiSettings& settings, const Request& request) {
  std::string key;
  if (ReadOrderKey(request.parameters.find("KEY")->second, key) != KeyRead::kOk) {
    return ErrorResponse(404, "unknown_order",
                         "This is no order key (20 letters and digits and a check symbol, "
                         "as K7QM-2XRT-9VHD-PW4N-C3ZA-7), or a symbol of it was mistyped");
  }
  const std::unique_ptr<Ledger> ledger = ReadLedger(settings);
  if (!ledger) return LedgerUnavailable();
  std::string why;
  std::optional<OrderRecord> order;
  if (!ledger->FindOrder(key, order, why)) return LedgerFailedEvent(settings, why);
  if (!order) return ErrorResponse(404, "unknown_order", "No order with this key is recorded");
  const std::optional<std::vector<LedgerRecord>> onOrder = ledger->OnOrder(key, why);
  if (!onOrder) return LedgerFailedEvent(settings, why);
  return JsonResponse(200, OrderJson(*order, *onOrder));
}

// GET /v1/licences?licensee=...&id=...: what ledger --json prints, asked
// the same way.
Response ListLicences(const ApiSettings& settings, const Request& request) {
  LedgerFilter filter;
  for (const auto& [name, value] : request.query) {
    (name == "licensee" ? filter.licensee : filter.id) = value;
  }
  if (filter.id && !SystemIdDigits(*filter.id)) {
    return ErrorResponse(400, "bad_query",
                         "id " + Quoted(*filter.id) + " is not a System Id (as 02FC-0000-0001-564D-)");
  }
  const std::unique_ptr<Ledger> ledger = ReadLedger(settings);
  if (!ledger) return LedgerUnavailable();
  std::string why;
  std::optional<std::vector<LedgerRecord>> records = ledger->All(why);
  if (!records) return LedgerFailedEvent(settings, why);
  std::vector<LedgerRecord> chosen;
  for (LedgerRecord& record : *records) {
    if (Asked(record, filter)) chosen.push_back(std::move(record));
  }
  return JsonResponse(200, LedgerJson(chosen));
}

// POST /v1/licences/{NUMBER}/revoke with {"reason": TEXT} (admin): what
// revoke does, the token's name its issuer.
Response RevokeRoute(const ApiSettings& settings, const Request& request, const Caller& caller) {
  Response refusal;
  const std::optional<nlohmann::json> body = JsonBody(request, refusal);
  if (!body) return refusal;
  if (auto unknown = UnknownField(*body, {"reason"})) return *unknown;
  if (!body->contains("reason") || !(*body)["reason"].is_string()) {
    return ErrorResponse(400, "bad_fields", "\"reason\" must be given, a string");
  }
  std::ostringstream said;
  const std::optional<std::string> reason =
      OneLineOption("\"reason\"", (*body)["reason"].get<std::string>(), said);
  if (!reason) return ErrorResponse(400, "bad_fields", MessageOf(said.str()));
  const std::string& number = request.parameters.find("NUMBER")->second;
  const Revoked revoked =
      RevokeLicence(LedgerChoice{.file = settings.ledger, .none = false}, number, *reason,
                    caller.token->name, settings.now(), said);
  switch (revoked.outcome) {
    case RevokeOutcome::kRevoked:
      return JsonResponse(200, {{"number", number}, {"revoked_at", revoked.revokedAt}});
    case RevokeOutcome::kUnknown:
      return ErrorResponse(404, "unknown_licence",
                           "No licence " + Quoted(number) + " is recorded in the ledger");
    case RevokeOutcome::kAlready:
      return ErrorResponse(409, "not_revocable", MessageOf(said.str()));
    case RevokeOutcome::kFailed: break;
  }
  if (settings.event) settings.event("a revocation failed: " + MessageOf(said.str()));
  return LedgerUnavailable();
}

// GET /v1/revocations (anyone): the signed revocation list, made afresh
// when a licence was revoked or superseded since the last one, else the
// last one as it was recorded.
Response RevocationsRoute(const ApiSettings& settings) {
  std::ostringstream said;
  int code = kExitOk;
  bool needsKey = false;
  const std::optional<std::string> list =
      CurrentRevocationList(LedgerChoice{.file = settings.ledger, .none = false},
                            settings.key.get(), settings.now(), said, code, &needsKey);
  if (!list) {
    if (needsKey) return NoKey();
    if (settings.event) settings.event("no revocation list: " + MessageOf(said.str()));
    return LedgerUnavailable();
  }
  Response response;
  response.body = *list;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return response;
}

// POST /v1/licences/{NUMBER}/transfer with {"request": TEXT} or
// {"system_ids": [...]} (sales): what transfer does, the token's name its
// issuer; 201 with the new licence as activations answer it.
Response TransferRoute(const ApiSettings& settings, const Request& request, const Caller& caller) {
  Response refusal;
  const std::optional<nlohmann::json> body = JsonBody(request, refusal);
  if (!body) return refusal;
  if (auto unknown = UnknownField(*body, {"request", "system_ids"})) return *unknown;
  std::optional<Computer> computer = ComputerOf(*body, refusal);
  if (!computer) return refusal;
  if (!settings.key) return NoKey();
  const std::string& number = request.parameters.find("NUMBER")->second;
  // The computer name alone only where the order allows it and the request
  // names no adapter with an address, as for activations.
  const NewComputer newComputer = [&computer](const OrderRecord& order, Terms& terms,
                                              std::optional<request::Request>& read,
                                              std::ostream& err) {
    read = computer->request;
    bool addressed = false;
    for (const request::Adapter& adapter : read ? read->adapters : std::vector<request::Adapter>{}) {
      addressed = addressed || !adapter.address.empty();
    }
    int code = kExitOk;
    std::optional<std::vector<std::string>> ids =
        IdsToIssue(computer->ids, read ? &*read : nullptr,
                   read && order.allowNameOnly && !addressed, err, code);
    if (!ids) return code;
    terms.ids = std::move(*ids);
    return static_cast<int>(kExitOk);
  };
  std::ostringstream said;
  const std::shared_ptr<const signature::PrivateKey> signing = settings.key;
  const KeyWhenNeeded keyNeeded = [signing](std::ostream&, int&) { return signing.get(); };
  const Transferred moved = TransferSeat(number, settings.ledger, false, newComputer,
                                         caller.token->name, settings.now(), keyNeeded, Kept(),
                                         {}, said);
  switch (moved.outcome) {
    case TransferOutcome::kTransferred:
      return JsonResponse(201, LicenceAnswer(moved.licence ? moved.licence->number.value_or("") : "",
                                             moved.licence ? moved.licence->text : "",
                                             moved.seats, moved.seatsUsed));
    case TransferOutcome::kUnknown:
      return ErrorResponse(404, "unknown_licence",
                           "No licence " + Quoted(number) + " is recorded in the ledger");
    case TransferOutcome::kNotOnOrder:
      return ErrorResponse(409, "not_on_order", MessageOf(said.str()));
    case TransferOutcome::kNotTransferable:
      return ErrorResponse(409, "not_transferable", MessageOf(said.str()));
    case TransferOutcome::kNoTransferLeft:
      return ErrorResponse(409, "no_transfer_left", MessageOf(said.str()));
    case TransferOutcome::kRefused: return ErrorResponse(422, "refused", MessageOf(said.str()));
    case TransferOutcome::kFailed: break;
  }
  if (settings.event) settings.event("a transfer failed: " + MessageOf(said.str()));
  return ErrorResponse(500, "failed", "The licence could not be issued; the service's log says why");
}

}  // namespace

std::vector<Route> ApiRoutes(const ApiSettings& settings) {
  auto activations = std::make_shared<Activations>(settings);
  std::vector<Route> routes;
  routes.push_back({"POST", "/v1/activations", Access::kAnyone,
                    [activations](const Request& request, const Caller&) {
                      return activations->Answer(request);
                    }});
  routes.push_back({"POST", "/v1/orders", Access::kSales,
                    [settings](const Request& request, const Caller& caller) {
                      return AddOrder(settings, request, caller);
                    }});
  routes.push_back({"GET", "/v1/orders/{KEY}", Access::kSales,
                    [settings](const Request& request, const Caller&) {
                      return ShowOrder(settings, request);
                    }});
  routes.push_back({"GET", "/v1/licences", Access::kSales,
                    [settings](const Request& request, const Caller&) {
                      return ListLicences(settings, request);
                    },
                    {"licensee", "id"}});
  routes.push_back({"POST", "/v1/licences/{NUMBER}/revoke", Access::kAdmin,
                    [settings](const Request& request, const Caller& caller) {
                      return RevokeRoute(settings, request, caller);
                    }});
  routes.push_back({"POST", "/v1/licences/{NUMBER}/transfer", Access::kSales,
                    [settings](const Request& request, const Caller& caller) {
                      return TransferRoute(settings, request, caller);
                    }});
  routes.push_back({"GET", "/v1/revocations", Access::kAnyone,
                    [settings](const Request&, const Caller&) {
                      return RevocationsRoute(settings);
                    }});
  return routes;
}

}  // namespace sysid::licence_tool::service
