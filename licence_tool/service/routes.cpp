#include "licence_tool/service/routes.h"

#include <memory>
#include <mutex>

#include "licence_tool/ledger/ledger.h"

namespace sysid::licence_tool::service {

Response JsonResponse(int status, const nlohmann::ordered_json& body) {
  Response response;
  response.status = status;
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

std::optional<nlohmann::json> JsonBody(const Request& request, Response& refusal) {
  // application/json, with or without parameters (charset=utf-8).
  const std::string type = request.contentType.value_or("");
  const std::string bare = type.substr(0, type.find(';'));
  std::string lower;
  for (const char c : bare) {
    if (c != ' ' && c != '\t') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (lower != "application/json") {
    refusal = ErrorResponse(415, "unsupported_type",
                            "The body must be JSON, sent with Content-Type: application/json");
    return std::nullopt;
  }
  try {
    return nlohmann::json::parse(request.body);
  } catch (const nlohmann::json::parse_error& error) {
    refusal = ErrorResponse(400, "bad_json",
                            "The body is not JSON: it breaks off or goes wrong at byte " +
                                std::to_string(error.byte));
    return std::nullopt;
  }
}

namespace {

// The token of an Authorization: Bearer header; nullopt for none, or
// another scheme.
std::optional<std::string_view> BearerToken(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string_view value = *header;
  constexpr std::string_view kScheme = "bearer ";
  if (value.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = value[i];
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != kScheme[i]) return std::nullopt;
  }
  value.remove_prefix(kScheme.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return value;
}

bool Allows(Role role, Access access) {
  switch (access) {
    case Access::kAnyone: return true;
    case Access::kSales: return true;  // an admin may do what sales may
    case Access::kAdmin: return role == Role::kAdmin;
  }
  return false;
}

Response Unauthorized(std::string_view challenge, std::string_view message) {
  Response response = ErrorResponse(401, "unauthorized", message);
  response.headers.emplace_back("WWW-Authenticate", std::string(challenge));
  return response;
}

}  // namespace

Response Router::Answer(const Request& request) const {
  // GET routes answer HEAD too (the library sends no body for it).
  const std::string_view method =
      request.method == "HEAD" ? std::string_view("GET") : std::string_view(request.method);
  const Route* route = nullptr;
  std::string allowed;
  for (const Route& candidate : routes_) {
    if (candidate.path != request.path) continue;
    if (!allowed.empty()) allowed += ", ";
    allowed += candidate.method;
    if (candidate.method == "GET") allowed += ", HEAD";
    if (candidate.method == method) route = &candidate;
  }
  if (allowed.empty()) {
    return ErrorResponse(404, "not_found", "There is no such route");
  }
  if (route == nullptr) {
    Response response =
        ErrorResponse(405, "method_not_allowed", "This route takes " + allowed + " only");
    response.headers.emplace_back("Allow", allowed);
    return response;
  }
  Caller caller;
  if (route->access != Access::kAnyone) {
    const std::optional<std::string_view> token = BearerToken(request.authorization);
    if (!token) {
      return Unauthorized("Bearer",
                          "This route needs a token: send Authorization: Bearer TOKEN");
    }
    caller.token = tokens_.Find(*token);
    if (caller.token == nullptr) {
      return Unauthorized("Bearer error=\"invalid_token\"",
                          "The token is not one the service knows");
    }
    if (!Allows(caller.token->role, route->access)) {
      Response response = ErrorResponse(
          403, "forbidden",
          "A token of the role " + std::string(RoleName(caller.token->role)) +
              " may not call this route; it needs " +
              (route->access == Access::kAdmin ? "admin" : "sales"));
      response.caller = caller.token->name;
      return response;
    }
  }
  Response response = route->answer(request, caller);
  if (caller.token != nullptr) response.caller = caller.token->name;
  return response;
}

LedgerCheck LedgerFileCheck(std::string ledger) {
  return [ledger = std::move(ledger)]() -> std::optional<std::string> {
    std::string why;
    if (!Ledger::Available(why)) return why;
    // A trivial read each time: opening reads its schema version and
    // tables, which a removed, replaced or broken file fails.
    if (!Ledger::Open(ledger, Ledger::Mode::kRead, false, why)) return why;
    return std::nullopt;
  };
}

std::vector<Route> ServiceRoutes(
    LedgerCheck ledger, std::function<void(const std::optional<std::string>&)> ledgerChanged) {
  struct State {
    std::mutex mutex;
    bool answering = true;
  };
  auto state = std::make_shared<State>();
  auto healthz = [ledger = std::move(ledger), ledgerChanged = std::move(ledgerChanged), state](
                     const Request&, const Caller&) {
    const std::optional<std::string> why = ledger();
    {
      const std::lock_guard<std::mutex> lock(state->mutex);
      if (state->answering != !why) {
        state->answering = !why;
        ledgerChanged(why);
      }
    }
    if (why) {
      return ErrorResponse(503, "ledger_unavailable",
                           "The ledger does not answer; the service's log says why");
    }
    return JsonResponse(200, {{"status", "ok"}});
  };
  auto whoami = [](const Request&, const Caller& caller) {
    return JsonResponse(200, {{"name", caller.token->name},
                              {"role", std::string(RoleName(caller.token->role))}});
  };
  return {
      {"GET", "/healthz", Access::kAnyone, std::move(healthz)},
      {"GET", "/v1/whoami", Access::kAdmin, std::move(whoami)},
  };
}

}  // namespace sysid::licence_tool::service
