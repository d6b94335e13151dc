#include "licence_tool/service/routes.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "licence_tool/cli/files.h"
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

namespace {

// The segments of a path after its leading /.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

bool IsParameter(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

bool PathMatches(std::string_view pattern, std::string_view path,
                 std::map<std::string, std::string, std::less<>>& parameters) {
  const std::vector<std::string_view> want = Segments(pattern);
  const std::vector<std::string_view> have = Segments(path);
  if (want.empty() || want.size() != have.size()) return false;
  std::map<std::string, std::string, std::less<>> found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (IsParameter(want[i])) {
      if (have[i].empty()) return false;
      found.emplace(std::string(want[i].substr(1, want[i].size() - 2)), std::string(have[i]));
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  parameters = std::move(found);
  return true;
}

std::string LoggedPath(std::string_view pattern, std::string_view path) {
  const std::vector<std::string_view> want = Segments(pattern);
  const std::vector<std::string_view> have = Segments(path);
  std::string logged;
  bool along = true;  // the segments so far are those of `pattern`
  for (std::size_t i = 0; i < have.size(); ++i) {
    logged += '/';
    along = along && i < want.size() && (IsParameter(want[i]) || want[i] == have[i]);
    if (along && want[i] == "{KEY}" && have[i].size() > 4) {
      logged += std::string(have[i].substr(0, 4)) + "...";
    } else {
      logged += have[i];
    }
  }
  return logged;
}

namespace {

// nullopt when `query` holds only parameters of `known`, each once; else
// the answer refusing it.
std::optional<Response> QueryRefused(const Request& request,
                                     const std::vector<std::string_view>& known) {
  std::vector<std::string_view> seen;
  for (const auto& [name, value] : request.query) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      std::string takes;
      for (const std::string_view one : known) takes += (takes.empty() ? "" : ", ") + std::string(one);
      return ErrorResponse(400, "bad_query",
                           "The query string has a parameter this route does not take: " +
                               Quoted(name) +
                               (takes.empty() ? std::string("; it takes none")
                                              : "; it takes " + takes));
    }
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return ErrorResponse(400, "bad_query",
                           "The query string gives " + Quoted(name) + " twice: give it once");
    }
    if (!value) {
      return ErrorResponse(400, "bad_query",
                           "The query parameter " + Quoted(name) + " has no value: give " +
                               Quoted(name) + "=VALUE");
    }
    seen.push_back(name);
  }
  return std::nullopt;
}

}  // namespace

Response Router::Answer(const Request& request) const {
  // GET routes answer HEAD too (the library sends no body for it).
  const std::string_view method =
      request.method == "HEAD" ? std::string_view("GET") : std::string_view(request.method);
  const Route* route = nullptr;
  std::string allowed;
  std::map<std::string, std::string, std::less<>> parameters;
  std::map<std::string, std::string, std::less<>> matched;
  for (const Route& candidate : routes_) {
    if (!PathMatches(candidate.path, request.path, parameters)) continue;
    if (candidate.method == method) matched = parameters;
    if (!allowed.empty()) allowed += ", ";
    allowed += candidate.method;
    if (candidate.method == "GET") allowed += ", HEAD";
    if (candidate.method == method) route = &candidate;
  }
  Response response;
  if (allowed.empty()) {
    response = ErrorResponse(404, "not_found", "There is no such route");
  } else if (route == nullptr) {
    response = ErrorResponse(405, "method_not_allowed", "This route takes " + allowed + " only");
    response.headers.emplace_back("Allow", allowed);
  } else {
    response = Answered(*route, request, std::move(matched));
  }
  // A key in the path is never logged whole, whatever the answer.
  for (const Route& candidate : routes_) {
    if (candidate.path.find("{KEY}") == std::string_view::npos) continue;
    std::string logged = LoggedPath(candidate.path, request.path);
    if (logged != request.path) {
      response.loggedPath = std::move(logged);
      break;
    }
  }
  return response;
}

Response Router::Answered(const Route& route_, const Request& request,
                          std::map<std::string, std::string, std::less<>> parameters) const {
  const Route* route = &route_;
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
  if (const std::optional<Response> refused = QueryRefused(request, route->query)) {
    Response response = *refused;
    if (caller.token != nullptr) response.caller = caller.token->name;
    return response;
  }
  Response response;
  if (parameters.empty()) {
    response = route->answer(request, caller);
  } else {
    Request withParameters = request;
    withParameters.parameters = std::move(parameters);
    response = route->answer(withParameters, caller);
  }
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
