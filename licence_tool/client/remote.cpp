// The commands a server does, mapped to its API (docs/service.md): each
// reads and checks its command line here as the local command does, sends
// one request and writes what came back as the local command writes it.
#include "licence_tool/client/remote.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/client/http_client.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/orders/order_key.h"
#include "sysid/id/text.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/request.h"

namespace sysid::licence_tool::client {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kServerOptions[] = {"--server", "--token-file", "--server-ca"};
constexpr std::string_view kServerCommands[] = {"order",  "issue",  "revoke",
                                                "transfer", "ledger", "revocations"};

// Options of the local commands that the server has its own of: its key,
// its ledger, the token's name as the issuer.
constexpr std::string_view kLocalOnly[] = {"--key",        "--passphrase-file", "--ledger",
                                           "--no-ledger",  "--issuer",          "--public-key"};

bool In(std::span<const std::string_view> names, std::string_view name) {
  for (const std::string_view known : names) {
    if (known == name) return true;
  }
  return false;
}

// The server, and the token when a command needs one.
struct Session {
  Server server;
  std::optional<std::string> tokenFile;
  std::optional<SecretString> token;
};

// The token in the first line of `file`: refused when others than its
// owner may read the file, or when the line is not a token.
std::optional<SecretString> ReadToken(std::string_view file, std::ostream& err, int& code) {
  unsigned mode = 0;
  std::optional<SecretString> text = ReadSecretInput(file, "token file", err, false, &mode);
  if (!text) {
    code = kExitNoInput;
    return std::nullopt;
  }
  if ((mode & 077) != 0) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%04o", mode);
    err << "The token file " << Quoted(file) << " may be read by others than its owner (mode "
        << shown << "): make it its owner's alone (chmod 600), and since others may have read "
        << "the token, have a new one made (token new). It was not used.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  const std::size_t end = text->view().find('\n');
  if (end != std::string_view::npos) text->Truncate(end);
  if (!text->empty() && text->view().back() == '\r') text->Truncate(text->size() - 1);
  bool token = !text->empty() && text->size() <= 256;
  for (const char c : text->view()) {
    token = token && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '_');
  }
  if (!token) {
    // The line is not shown: it may be a secret of another kind.
    err << "The token file " << Quoted(file) << " does not start with a token (the line "
        << "systemid-licence token new printed): put the token alone on its first line.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  return text;
}

// `message` as a sentence of its own, safe to print.
std::string Sentence(std::string_view message) {
  std::string text = EscapedForTerminal(TrimSpace(message), 4096);
  if (text.empty()) return text;
  if (text.back() != '.') text += '.';
  return text;
}

// The JSON of an answer's body; a value that is discarded when it is not JSON.
Json JsonOf(const Answer& answer) { return Json::parse(answer.body, nullptr, false); }

// The exit status, and the message on `err`, of an answer that is not the
// one `request` wants.
int Failed(const Session& session, const Request& request, const Answer& answer,
           std::ostream& err) {
  const Json body = JsonOf(answer);
  std::string code;
  std::string message;
  if (body.is_object()) {
    if (const auto found = body.find("error"); found != body.end() && found->is_string()) {
      code = found->get<std::string>();
    }
    if (const auto found = body.find("message"); found != body.end() && found->is_string()) {
      message = found->get<std::string>();
    }
  }
  const std::string server = EscapedForTerminal(session.server.url);
  const std::string status = DecimalText(static_cast<long long>(answer.status));
  switch (answer.status) {
    case 401:
      err << "The licence server " << server << " does not know the token of --token-file "
          << Quoted(session.tokenFile.value_or("")) << " (401): check the file, or have a "
          << "new token made for it (token new, and the tokens file of serve).\n";
      return kExitNoPermission;
    case 403:
      err << "The token of --token-file " << Quoted(session.tokenFile.value_or(""))
          << " may not do this on the licence server " << server << " (403)"
          << (message.empty() ? std::string(".") : ": " + Sentence(message)) << "\n";
      return kExitNoPermission;
    case 404:
      if (code == "not_found") {
        err << "The licence server " << server << " has no " << request.method << " "
            << EscapedForTerminal(request.path.substr(0, request.path.find('?')))
            << ": it is older than this tool, or the URL is not the service's.\n";
        return kExitUnavailable;
      }
      [[fallthrough]];
    case 400:
    case 409:
    case 422:
      if (!message.empty()) {
        err << Sentence(message) << " Nothing was written.\n";
        return kExitRefused;
      }
      break;
    case 429:
      err << (message.empty() ? "The licence server refuses for now." : Sentence(message))
          << (answer.retryAfter ? " Try again in " + EscapedForTerminal(*answer.retryAfter) +
                                      " s."
                                : std::string())
          << "\n";
      return kExitUnavailable;
    default:
      break;
  }
  err << "The licence server " << server << " answered " << status
      << (message.empty() ? std::string(answer.body.empty() ? "" : " (not the service's JSON)")
                          : ": " + Sentence(message))
      << (message.empty() ? "." : "") << " Nothing was written.\n";
  return answer.status >= 500 ? kExitUnavailable : kExitRefused;
}

// Sends `request`; the answer when its status is one of `wanted`, else
// nullopt with the exit status in `code`.
std::optional<Answer> Call(const Session& session, Request request,
                           std::initializer_list<long> wanted, std::ostream& err, int& code) {
  std::string failure;
  std::optional<Answer> answer = Send(session.server, request, failure);
  if (!answer) {
    err << failure << ". Nothing was done.\n";
    code = kExitUnavailable;
    return std::nullopt;
  }
  for (const long status : wanted) {
    if (answer->status == status) return answer;
  }
  code = Failed(session, request, *answer, err);
  return std::nullopt;
}

// An answer that is not what the service answers: 69, and the message.
int NotTheService(const Session& session, std::ostream& err) {
  err << "The licence server " << EscapedForTerminal(session.server.url)
      << " answered what is not the service's JSON.\n";
  return kExitUnavailable;
}

// The JSON object of an answer, or nullopt (with the message) when it is not one.
std::optional<Json> ObjectOf(const Session& session, const Answer& answer, std::ostream& err,
                             int& code) {
  Json body = JsonOf(answer);
  if (body.is_object()) return body;
  code = NotTheService(session, err);
  return std::nullopt;
}

// A field as text: a string as it is, null or none as "", a list joined
// by spaces, a number in decimal. `name` is looked up with dashes and with
// underscores.
std::string Field(const Json& item, std::string name) {
  auto found = item.find(name);
  if (found == item.end()) {
    for (char& c : name) c = c == '-' ? '_' : c;
    found = item.find(name);
  }
  if (found == item.end() || found->is_null()) return "";
  if (found->is_string()) return found->get<std::string>();
  if (found->is_array()) {
    std::string joined;
    for (const Json& part : *found) {
      joined += (joined.empty() ? "" : " ") + (part.is_string() ? part.get<std::string>()
                                                                : part.dump());
    }
    return joined;
  }
  return found->dump();
}

// "live", "superseded by L-000004" or "revoked on DATE (REASON)".
std::string StateText(const Json& licence) {
  if (const auto revoked = licence.find("revoked");
      revoked != licence.end() && revoked->is_object()) {
    return "revoked on " + Field(*revoked, "at") + " (" + Field(*revoked, "reason") + ")";
  }
  if (const std::string by = Field(licence, "superseded-by"); !by.empty()) {
    return "superseded by " + by;
  }
  return "live";
}

// A request's body: text that is not UTF-8 replaced rather than refused
// (the server checks what it takes).
std::string Compact(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Dumped(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// What is wrong when `options` gives both or neither of --request and
// --id; nullopt when it gives one.
std::optional<std::string> ComputerUsage(const Options& options) {
  const bool request = options.One("--request").has_value();
  const bool ids = !options.All("--id").empty();
  if (request == ids) return std::string("give the computer with --request FILE or --id ID...");
  return std::nullopt;
}

// The computer of --request or --id into `body` ("request" or
// "system_ids"): the request read and checked as systemid --request
// wrote it. The exit status.
int AddComputer(const Options& options, Json& body, std::ostream& err) {
  if (const auto name = options.One("--request")) {
    std::optional<std::string> text;
    if (*name == "-") {
      text.emplace();
      char buffer[4096];
      // One buffer past the longest request at most: a longer one is refused.
      while (text->size() <= request::kMaxRequestSize) {
        std::cin.read(buffer, sizeof buffer);
        if (std::cin.gcount() <= 0) break;
        text->append(buffer, static_cast<std::size_t>(std::cin.gcount()));
      }
      if (std::cin.bad()) {
        err << "The request could not be read from standard input.\n";
        return kExitNoInput;
      }
    } else {
      text = ReadInput(*name, "request", err, request::kMaxRequestSize);
    }
    if (!text) return kExitNoInput;
    std::string why;
    if (!request::Read(*text, why)) {
      err << RequestRefusal(*name, why);
      return kExitRefused;
    }
    body["request"] = *text;
    return kExitOk;
  }
  body["system_ids"] = Json::array();
  for (const std::string_view id : options.All("--id")) {
    if (!licence::SystemIdDigits(id)) {
      err << "--id " << Quoted(id) << " is not a System Id.\n";
      return kExitRefused;
    }
    body["system_ids"].push_back(std::string(id));
  }
  return kExitOk;
}

// The output file of -o ("-" and none: standard output); 73 when it is
// there already, so that nothing is asked of the server that would be lost.
std::optional<std::string_view> OutputOf(const Options& options) {
  const std::optional<std::string_view> file = options.One("-o");
  if (!file || *file == "-") return std::nullopt;
  return file;
}

// Writes the licence of `body` (number, licence) as issue does; `told` goes
// to `err` once it is written.
int DeliverLicence(const Session& session, const Json& body,
                   std::optional<std::string_view> file, std::string_view told,
                   std::ostream& out, std::ostream& err) {
  const std::string number = Field(body, "number");
  const auto licence = body.find("licence");
  if (number.empty() || licence == body.end() || !licence->is_string()) {
    err << "The licence server " << EscapedForTerminal(session.server.url)
        << " answered without a licence.\n";
    return kExitUnavailable;
  }
  const int code = WriteLicence(licence->get<std::string>(), file, out, err);
  if (code != kExitOk) {
    err << EscapedForTerminal(number) << " is recorded on the server all the same: "
        << "systemid-licence ledger --json shows its text.\n";
    return code;
  }
  out.flush();
  err << told;
  return out ? kExitOk : kExitOutput;
}

// --- the commands -----------------------------------------------------------

int NeedsToken(const Session& session, std::string_view command, std::ostream& err) {
  if (session.token) return kExitOk;
  return Usage(err, std::string(command) +
                        " on a server needs --token-file FILE (the token of token new)");
}

int OrderAdd(const Session& session, std::span<const std::string_view> args, const Clock& now,
             std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--product", "--licensee",      "--seats",
                                         "--expires", "--updates-until", "--transfers-per-year"};
  constexpr std::string_view repeated[] = {"--feature"};
  constexpr std::string_view flags[] = {"--allow-name-only"};
  std::string problem;
  if (!ParseOptions(args, single, repeated, flags, options, &problem)) return Usage(err, problem);
  if (!options.plain.empty()) {
    return Usage(err, "order add takes no argument but its options: " + Quoted(options.plain[0]));
  }
  if (const auto missing = Missing(options, {"--product", "--licensee", "--seats"})) {
    return Usage(err, *missing);
  }
  if (const int code = NeedsToken(session, "order add", err); code != kExitOk) return code;
  Json body;
  body["product"] = *options.Text("--product");
  body["licensee"] = *options.Text("--licensee");
  for (const auto& [option, field] : {std::pair{"--seats", "seats"},
                                      std::pair{"--transfers-per-year", "transfers_per_year"}}) {
    const std::optional<std::string_view> text = options.One(option);
    if (!text) continue;
    std::int64_t value = 0;
    bool digits = !text->empty() && text->size() <= 9;
    for (const char c : *text) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) value = value * 10 + (c - '0');
    }
    if (!digits) {
      err << option << " " << Quoted(*text) << " is not a whole number.\n";
      return kExitRefused;
    }
    body[field] = value;
  }
  const std::int64_t time = now();
  for (const auto& [option, field] :
       {std::pair{"--expires", "expires"}, std::pair{"--updates-until", "updates_until"}}) {
    const std::optional<std::string_view> text = options.One(option);
    if (!text) continue;
    if (!DateOption(option, *text, true, err, time)) return kExitRefused;
    body[field] = DateText(*text, time);
  }
  body["features"] = Json::array();
  for (const std::string_view feature : options.All("--feature")) {
    body["features"].push_back(std::string(feature));
  }
  body["allow_name_only"] = options.Flag("--allow-name-only");
  int code = kExitOk;
  const Request request{.method = "POST", .path = "/v1/orders", .body = Compact(body),
                        .token = &*session.token};
  const std::optional<Answer> answer = Call(session, request, {201}, err, code);
  if (!answer) return code;
  const std::optional<Json> made = ObjectOf(session, *answer, err, code);
  if (!made) return code;
  const std::string key = Field(*made, "order");
  if (key.empty()) return NotTheService(session, err);
  // The key alone, for scripts: KEY=$(systemid-licence --server ... order add ...).
  out << EscapedForTerminal(key) << "\n";
  return kExitOk;
}

// The order as order show prints it, from the server's JSON.
void PrintOrder(const Json& order, std::ostream& out) {
  const auto line = [&out](std::string_view name, const std::string& value) {
    out << name << std::string(15 - name.size(), ' ') << EscapedForTerminal(value) << "\n";
  };
  line("Order:", Field(order, "key"));
  const std::string issuer = Field(order, "issuer");
  line("Created:", Field(order, "created") + " by " + (issuer.empty() ? "unknown" : issuer));
  line("Product:", Field(order, "product"));
  line("Licensee:", Field(order, "licensee"));
  line("Seats:", Field(order, "seats-used") + " of " + Field(order, "seats") + " used");
  if (const std::string expires = Field(order, "expires"); !expires.empty()) {
    line("Expires:", expires);
  }
  if (const std::string until = Field(order, "updates-until"); !until.empty()) {
    line("Updates-Until:", until);
  }
  if (const std::string features = Field(order, "features"); !features.empty()) {
    line("Features:", features);
  }
  const std::string transfers = Field(order, "transfers-per-year");
  line("Transfers:", transfers.empty() || transfers == "0" ? std::string("none allowed")
                                                           : transfers + " in any 365 days");
  line("Name-only:", Field(order, "allow-name-only") == "true" ? "allowed" : "not allowed");
  const auto list = [&order](const char* name) {
    const auto found = order.find(name);
    return found != order.end() && found->is_array() ? *found : Json::array();
  };
  out << "Licences:\n";
  const Json licences = list("licences");
  for (const Json& licence : licences) {
    out << "  " << EscapedForTerminal(Field(licence, "number")) << "  "
        << EscapedForTerminal(Field(licence, "issued")) << "  "
        << EscapedForTerminal(StateText(licence)) << "  "
        << EscapedForTerminal(Field(licence, "ids")) << "\n";
  }
  if (licences.empty()) out << "  none\n";
  out << "Transfers made:\n";
  const Json made = list("transfers");
  for (const Json& transfer : made) {
    out << "  " << EscapedForTerminal(Field(transfer, "at")) << "  "
        << EscapedForTerminal(Field(transfer, "from")) << " to "
        << EscapedForTerminal(Field(transfer, "to")) << "\n";
  }
  if (made.empty()) out << "  none\n";
}

int OrderShow(const Session& session, std::span<const std::string_view> args, std::ostream& out,
              std::ostream& err) {
  Options options;
  constexpr std::string_view flags[] = {"--json"};
  std::string problem;
  if (!ParseOptions(args, {}, {}, flags, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, "order show needs one order key");
  const std::optional<std::string> key = OrderKeyOption(options.plain[0], err);
  if (!key) return kExitRefused;
  if (const int code = NeedsToken(session, "order show", err); code != kExitOk) return code;
  int code = kExitOk;
  const Request request{.method = "GET", .path = "/v1/orders/" + Escaped(*key), .body = {},
                        .token = &*session.token};
  const std::optional<Answer> answer = Call(session, request, {200}, err, code);
  if (!answer) return code;
  const std::optional<Json> order = ObjectOf(session, *answer, err, code);
  if (!order) return code;
  if (options.Flag("--json")) {
    out << Dumped(*order);
  } else {
    PrintOrder(*order, out);
  }
  return kExitOk;
}

int Issue(const Session& session, std::span<const std::string_view> args, std::ostream& out,
          std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--order", "--request", "-o"};
  constexpr std::string_view repeated[] = {"--id"};
  std::string problem;
  if (!ParseOptions(args, single, repeated, {}, options, &problem)) return Usage(err, problem);
  if (!options.plain.empty()) {
    return Usage(err, "issue takes no file but -o FILE: " + Quoted(options.plain[0]));
  }
  if (!options.One("--order")) {
    return Usage(err, "issue on a server needs --order KEY: the server issues on orders only");
  }
  if (const auto usage = ComputerUsage(options)) return Usage(err, *usage);
  const std::optional<std::string> key = OrderKeyOption(*options.One("--order"), err);
  if (!key) return kExitRefused;
  const std::optional<std::string_view> file = OutputOf(options);
  if (file && Exists(*file)) return Refuse(err, kExitExists, Quoted(*file) + " exists already");
  Json body;
  body["order"] = *key;
  if (const int code = AddComputer(options, body, err); code != kExitOk) return code;
  int code = kExitOk;
  // The customer's route: the order's key is what it takes, no token.
  const Request request{.method = "POST", .path = "/v1/activations", .body = Compact(body),
                        .token = nullptr};
  const std::optional<Answer> answer = Call(session, request, {200, 201}, err, code);
  if (!answer) return code;
  const std::optional<Json> issued = ObjectOf(session, *answer, err, code);
  if (!issued) return code;
  const std::string number = EscapedForTerminal(Field(*issued, "number"));
  const std::string told =
      answer->status == 200
          ? "Note: this computer holds " + number +
                " of the order already: that licence is given again, and no seat is taken.\n"
          : number + " is issued on order " + *key + ": " + Field(*issued, "seats-used") +
                " of its " + Field(*issued, "seats") + " seats are used.\n";
  return DeliverLicence(session, *issued, file, told, out, err);
}

int Revoke(const Session& session, std::span<const std::string_view> args, std::ostream& out,
           std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--reason"};
  std::string problem;
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, "revoke needs one licence number");
  if (const auto missing = Missing(options, {"--reason"})) return Usage(err, *missing);
  const std::optional<std::string> reason =
      OneLineOption("--reason", *options.One("--reason"), err);
  if (!reason) return kExitRefused;
  if (const int code = NeedsToken(session, "revoke", err); code != kExitOk) return code;
  const std::string number(options.plain[0]);
  int code = kExitOk;
  const Request request{.method = "POST",
                        .path = "/v1/licences/" + Escaped(number) + "/revoke",
                        .body = Compact(Json{{"reason", *reason}}),
                        .token = &*session.token};
  if (!Call(session, request, {200, 201}, err, code)) return code;
  out << EscapedForTerminal(number) << " is revoked: the next revocation list names it "
      << "(systemid-licence revocations).\n";
  return kExitOk;
}

int Transfer(const Session& session, std::span<const std::string_view> args, std::ostream& out,
             std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--request", "-o"};
  constexpr std::string_view repeated[] = {"--id"};
  std::string problem;
  if (!ParseOptions(args, single, repeated, {}, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, "transfer needs one licence number");
  if (const auto usage = ComputerUsage(options)) return Usage(err, *usage);
  if (const int code = NeedsToken(session, "transfer", err); code != kExitOk) return code;
  const std::optional<std::string_view> file = OutputOf(options);
  if (file && Exists(*file)) return Refuse(err, kExitExists, Quoted(*file) + " exists already");
  Json body = Json::object();
  if (const int code = AddComputer(options, body, err); code != kExitOk) return code;
  const std::string number(options.plain[0]);
  int code = kExitOk;
  const Request request{.method = "POST",
                        .path = "/v1/licences/" + Escaped(number) + "/transfer",
                        .body = Compact(body),
                        .token = &*session.token};
  const std::optional<Answer> answer = Call(session, request, {201}, err, code);
  if (!answer) return code;
  const std::optional<Json> issued = ObjectOf(session, *answer, err, code);
  if (!issued) return code;
  const std::string told = EscapedForTerminal(Field(*issued, "number")) +
                           " takes the seat of " + EscapedForTerminal(number) +
                           ", which it supersedes.\n";
  return DeliverLicence(session, *issued, file, told, out, err);
}

constexpr const char* kLedgerHeader[] = {
    "number",        "issued", "licensee", "product",       "not-before",  "expires",
    "updates-until", "ids",    "features", "supersedes",    "fingerprint", "issuer",
    "order",         "kind",   "state",    "superseded-by", "revoked",     "revoked-reason"};

std::vector<std::string> Cells(const Json& record) {
  std::vector<std::string> cells;
  for (const char* column : kLedgerHeader) {
    const std::string name(column);
    const auto revoked = record.find("revoked");
    const bool isRevoked = revoked != record.end() && revoked->is_object();
    if (name == "revoked") {
      cells.push_back(isRevoked ? Field(*revoked, "at") : "");
    } else if (name == "revoked-reason") {
      cells.push_back(isRevoked ? Field(*revoked, "reason") : "");
    } else if (name == "issuer") {
      const std::string issuer = Field(record, name);
      cells.push_back(issuer.empty() ? "unknown" : issuer);
    } else {
      cells.push_back(Field(record, name));
    }
  }
  return cells;
}

int Ledger(const Session& session, std::span<const std::string_view> args, std::ostream& out,
           std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--id", "--licensee", "--licence"};
  constexpr std::string_view flags[] = {"--json", "--csv"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (!options.plain.empty()) return Usage(err, "ledger takes no file: " + Quoted(options.plain[0]));
  if (options.Flag("--json") && options.Flag("--csv")) {
    return Usage(err, "--json and --csv cannot be given together");
  }
  if (const auto id = options.One("--id"); id && !licence::SystemIdDigits(*id)) {
    err << "--id " << Quoted(*id) << " is not a System Id.\n";
    return kExitRefused;
  }
  if (const int code = NeedsToken(session, "ledger", err); code != kExitOk) return code;
  std::string query;
  for (const auto& [option, name] :
       {std::pair{"--licensee", "licensee"}, std::pair{"--id", "id"}}) {
    if (const auto value = options.One(option)) {
      query += (query.empty() ? "?" : "&") + std::string(name) + "=" + Escaped(*value);
    }
  }
  int code = kExitOk;
  const Request request{.method = "GET", .path = "/v1/licences" + query, .body = {},
                        .token = &*session.token};
  const std::optional<Answer> answer = Call(session, request, {200}, err, code);
  if (!answer) return code;
  Json records = JsonOf(*answer);
  // An object that holds the list is taken as well as the list itself.
  if (records.is_object() && records.contains("licences")) records = records["licences"];
  if (!records.is_array()) return NotTheService(session, err);
  Json chosen = Json::array();
  for (const Json& record : records) {
    const auto number = options.One("--licence");
    if (record.is_object() && (!number || Field(record, "number") == *number)) {
      chosen.push_back(record);
    }
  }
  if (options.Flag("--json")) {
    out << Dumped(chosen);
    return kExitOk;
  }
  const bool csv = options.Flag("--csv");
  PrintRow(out, std::vector<std::string>(std::begin(kLedgerHeader), std::end(kLedgerHeader)), csv);
  for (const Json& record : chosen) PrintRow(out, Cells(record), csv);
  return kExitOk;
}

int Revocations(const Session& session, std::span<const std::string_view> args,
                std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"-o"};
  std::string problem;
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (!options.plain.empty()) {
    return Usage(err, "revocations takes no file but -o FILE: " + Quoted(options.plain[0]));
  }
  if (const int code = NeedsToken(session, "revocations", err); code != kExitOk) return code;
  const std::optional<std::string_view> file = OutputOf(options);
  if (file && Exists(*file)) return Refuse(err, kExitExists, Quoted(*file) + " exists already");
  int code = kExitOk;
  const Request request{.method = "GET", .path = "/v1/revocations", .body = {},
                        .token = &*session.token};
  const std::optional<Answer> answer = Call(session, request, {200}, err, code);
  if (!answer) return code;
  if (answer->body.find("-----BEGIN") == std::string::npos) {
    err << "The licence server " << EscapedForTerminal(session.server.url)
        << " answered what is not a revocation list.\n";
    return kExitUnavailable;
  }
  if (!file) {
    out << answer->body;
    out.flush();
    return out ? kExitOk : kExitOutput;
  }
  switch (WriteNewFile(*file, answer->body, false)) {
    case Written::kOk: return kExitOk;
    case Written::kExists: return Refuse(err, kExitExists, Quoted(*file) + " exists already");
    case Written::kFailed: break;
  }
  return Refuse(err, kExitOutput, "The revocation list could not be written to " + Quoted(*file));
}

}  // namespace

bool ForServer(std::span<const std::string_view> args, const char* server) {
  if (args.empty()) return false;
  if (In(kServerOptions, args[0])) return true;
  return server != nullptr && server[0] != '\0' && In(kServerCommands, args[0]);
}

int RemoteCommand(std::span<const std::string_view> args, const char* variable, const Clock& now,
                  std::ostream& out, std::ostream& err) {
  Options global;
  std::size_t at = 0;
  while (at < args.size() && In(kServerOptions, args[at])) {
    if (at + 1 == args.size()) return Usage(err, std::string(args[at]) + " needs a value");
    std::vector<std::string_view>& values = global.values[std::string(args[at])];
    if (!values.empty()) return Usage(err, std::string(args[at]) + " given twice");
    values.push_back(args[at + 1]);
    at += 2;
  }
  const std::span<const std::string_view> command = args.subspan(at);
  std::optional<std::string> url = global.Text("--server");
  const bool fromVariable = !url && variable != nullptr && variable[0] != '\0';
  if (fromVariable) url = variable;
  if (!url) {
    return Usage(err, "--token-file and --server-ca need the server: --server URL (or " +
                          std::string(kServerVariable) + ")");
  }
  if (command.empty() || !In(kServerCommands, command[0])) {
    return Usage(err, "a server does order add, order show, issue --order, revoke, transfer, "
                      "ledger and revocations; give one of them after --server URL");
  }
  for (const std::string_view arg : command) {
    if (In(kLocalOnly, arg)) {
      return Usage(err, std::string(arg) + " cannot be given with a server (" +
                            (fromVariable ? std::string(kServerVariable) + " is set" :
                                            std::string("--server")) +
                            "): the server signs with its own key into its own ledger" +
                            (fromVariable ? "; unset " + std::string(kServerVariable) +
                                                " to use this computer's"
                                          : std::string()));
    }
  }
  std::string problem;
  std::optional<Server> server = ServerOf(*url, problem);
  if (!server) {
    err << problem << ".\n";
    return kExitRefused;
  }
  server->caFile = global.Text("--server-ca");
  if (server->caFile && !Exists(*server->caFile)) {
    err << "The CA file of --server-ca " << Quoted(*server->caFile)
        << " could not be read: it is not there.\n";
    return kExitNoInput;
  }
  Session session{.server = std::move(*server), .tokenFile = global.Text("--token-file"),
                  .token = {}};
  if (session.tokenFile) {
    int code = kExitOk;
    session.token = ReadToken(*session.tokenFile, err, code);
    if (!session.token) return code;
  }
  const std::string_view word = command[0];
  const std::span<const std::string_view> rest = command.subspan(1);
  if (word == "order") {
    if (!rest.empty() && rest[0] == "add") return OrderAdd(session, rest.subspan(1), now, out, err);
    if (!rest.empty() && rest[0] == "show") return OrderShow(session, rest.subspan(1), out, err);
    return Usage(err, "a server does order add and order show");
  }
  if (word == "issue") return Issue(session, rest, out, err);
  if (word == "revoke") return Revoke(session, rest, out, err);
  if (word == "transfer") return Transfer(session, rest, out, err);
  if (word == "ledger") return Ledger(session, rest, out, err);
  return Revocations(session, rest, out, err);
}

}  // namespace sysid::licence_tool::client
