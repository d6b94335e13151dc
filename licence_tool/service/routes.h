// The licence service's routes: which path answers which method, who may
// call it (the role a token needs, or anyone), and what it answers. The
// router gives 404 for a path it does not know, 405 (with Allow) for a
// method the path does not take, 401 (with WWW-Authenticate: Bearer) for a
// route that needs a token when none or an unknown one is given, 403 when
// the token's role lacks the right, and otherwise the route's own answer.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/service/http_server.h"
#include "licence_tool/service/tokens.h"

namespace sysid::licence_tool::service {

// Who may call a route.
enum class Access { kAnyone, kSales, kAdmin };

// The token a request came with, once checked (none for kAnyone routes).
struct Caller {
  const TokenEntry* token = nullptr;
};

// A route's path is literal segments and parameters: /v1/orders/{KEY}
// matches /v1/orders/ and one segment (not empty), given to the route as
// request.parameters["KEY"]. A parameter named KEY is a secret: the log
// shows its first four characters only.
struct Route {
  std::string_view method;  // GET routes take HEAD too
  std::string_view path;
  Access access;
  std::function<Response(const Request&, const Caller&)> answer;
  // The query parameters the route takes, each once at most; any other is
  // answered 400 bad_query before the route is asked.
  std::vector<std::string_view> query = {};
};

// Whether `path` matches the route path `pattern`, its parameters into
// `parameters`.
bool PathMatches(std::string_view pattern, std::string_view path,
                 std::map<std::string, std::string, std::less<>>& parameters);

// `path` as the log shows it: the segment where `pattern` has its parameter
// KEY (the segments before it as `pattern` has them) cut to its first four
// characters and "...", even where the rest of `path` does not match.
std::string LoggedPath(std::string_view pattern, std::string_view path);

class Router {
 public:
  Router(std::vector<Route> routes, const Tokens& tokens)
      : routes_(std::move(routes)), tokens_(tokens) {}
  Response Answer(const Request& request) const;

 private:
  Response Answered(const Route& route, const Request& request,
                    std::map<std::string, std::string, std::less<>> parameters) const;
  std::vector<Route> routes_;
  const Tokens& tokens_;
};

// A JSON answer.
Response JsonResponse(int status, const nlohmann::ordered_json& body);

// The body of `request` as JSON, for the routes that take one: nullopt with
// the answer to give in `refusal` (415 unsupported_type for another
// Content-Type than application/json, 400 bad_json where it does not parse,
// saying where).
std::optional<nlohmann::json> JsonBody(const Request& request, Response& refusal);

// Whether the ledger answers: nullopt, or why not (one sentence without
// its stop, for the service's log, never for the client).
using LedgerCheck = std::function<std::optional<std::string>()>;

// The ledger check of the file `ledger`: it is opened to read and its schema
// read, each time.
LedgerCheck LedgerFileCheck(std::string ledger);

// The service's routes:
//   GET /healthz     anyone: 200 {"status":"ok"} when the ledger answers,
//                    503 {"error":"ledger_unavailable",...} when it does not
//   GET /v1/whoami   admin: {"name": ..., "role": ...} of the token
// `ledgerChanged` is told when the ledger stops or starts answering (why, or
// nullopt when it answers again).
std::vector<Route> ServiceRoutes(LedgerCheck ledger,
                                 std::function<void(const std::optional<std::string>&)> ledgerChanged);

}  // namespace sysid::licence_tool::service
