// order add, order show and order list.
#include <nlohmann/json.hpp>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/order_key.h"
#include "licence_tool/orders/orders.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// The most seats, and transfers a year, an order is given: more is a typo.
constexpr std::int64_t kMostSeats = 100000;
constexpr std::int64_t kMostTransfers = 1000;

// Any System Id: the terms of an order are checked as a licence would
// carry them, for whichever computer.
constexpr const char* kAnyId = "02FC-0000-0001-564D-";

// The whole number of `option` in `text`, from `least` to `most`; nullopt,
// with the message, otherwise.
std::optional<std::int64_t> CountOption(std::string_view option, std::string_view text,
                                        std::int64_t least, std::int64_t most, std::ostream& err) {
  std::int64_t value = 0;
  bool digits = !text.empty() && text.size() <= 9;
  for (const char c : text) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) value = value * 10 + (c - '0');
  }
  if (!digits || value < least || value > most) {
    err << option << " " << Quoted(text) << " is not a number from "
        << DecimalText(static_cast<long long>(least)) << " to "
        << DecimalText(static_cast<long long>(most)) << ".\n";
    return std::nullopt;
  }
  return value;
}

// --- order add ---------------------------------------------------------------

// What is wrong with the command line of order add: its usage status;
// nullopt when nothing is.
std::optional<int> AddUsage(const Options& options, std::ostream& err) {
  if (!options.plain.empty()) {
    return Usage(err, "order add takes no argument but its options: " + Quoted(options.plain[0]));
  }
  if (const auto missing = Missing(options, {"--product", "--licensee", "--seats"})) {
    return Usage(err, *missing);
  }
  return std::nullopt;
}

// The order's terms as order add's options give them.
OrderTerms TermsOfOptions(const Options& options) {
  OrderTerms terms;
  terms.product = *options.Text("--product");
  terms.licensee = *options.Text("--licensee");
  terms.seats = *options.Text("--seats");
  terms.transfersPerYear = options.Text("--transfers-per-year");
  terms.allowNameOnly = options.Flag("--allow-name-only");
  for (const std::string_view feature : options.All("--feature")) terms.features.emplace_back(feature);
  terms.expires = options.Text("--expires");
  terms.updatesUntil = options.Text("--updates-until");
  return terms;
}

}  // namespace

std::optional<OrderRecord> CheckedOrder(const OrderTerms& given, std::int64_t now,
                                        std::ostream& err) {
  OrderRecord order;
  order.createdAt = MomentOf(now);
  order.product = given.product;
  order.licensee = given.licensee;
  const std::optional<std::int64_t> seats = CountOption("--seats", given.seats, 1, kMostSeats, err);
  if (!seats) return std::nullopt;
  order.seats = *seats;
  if (given.transfersPerYear) {
    const std::optional<std::int64_t> count =
        CountOption("--transfers-per-year", *given.transfersPerYear, 0, kMostTransfers, err);
    if (!count) return std::nullopt;
    order.transfersPerYear = *count;
  }
  order.allowNameOnly = given.allowNameOnly;
  std::optional<std::vector<std::string>> features = CheckedFeatures(given.features, err);
  if (!features) return std::nullopt;
  order.features = std::move(*features);
  if (given.expires) order.expires = DateText(*given.expires, now);
  if (given.updatesUntil) order.updatesUntil = DateText(*given.updatesUntil, now);
  const Terms terms{.product = order.product,
                    .licensee = order.licensee,
                    .licence = {},
                    .supersedes = {},
                    .notBefore = {},
                    .expires = order.expires,
                    .updatesUntil = order.updatesUntil,
                    .features = order.features,
                    .ids = {kAnyId},
                    .keyId = {}};
  int code = kExitOk;
  if (!FieldsOf(terms, now, err, code)) return std::nullopt;
  return order;
}

// Records `order` under a new key in the ledger; the exit status.
int RecordOrder(OrderRecord& order, const LedgerChoice& choice, std::ostream& err) {
  int code = kExitOk;
  const std::unique_ptr<Ledger> ledger = OpenToWrite(choice, "the order", err, code);
  if (!ledger) return code;
  std::string why;
  // One in 2^100 that a key is taken: then another.
  for (std::optional<OrderRecord> taken = OrderRecord{}; taken;) {
    const std::optional<std::string> key = NewOrderKey();
    if (!key) {
      return Refuse(err, kExitSoftware,
                    "The order's key could not be made: the system's random source failed");
    }
    order.key = *key;
    if (!ledger->FindOrder(order.key, taken, why)) return LedgerFailed(err, why);
  }
  if (!ledger->AddOrder(order, why) || !ledger->Commit(why)) return LedgerFailed(err, why);
  return kExitOk;
}

namespace {

int AddOrder(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
             std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--product", "--licensee",          "--seats",
                                         "--expires", "--updates-until",     "--ledger",
                                         "--issuer",  "--transfers-per-year"};
  constexpr std::string_view repeated[] = {"--feature"};
  constexpr std::string_view flags[] = {"--allow-name-only"};
  std::string problem;
  if (!ParseOptions(args, single, repeated, flags, options, &problem)) return Usage(err, problem);
  if (const auto usage = AddUsage(options, err)) return *usage;
  std::optional<OrderRecord> order = CheckedOrder(TermsOfOptions(options), now(), err);
  if (!order) return kExitRefused;
  order->issuer = IssuerOf(options, err);
  if (!order->issuer) return kExitRefused;
  const int code =
      RecordOrder(*order, LedgerChoice{.file = options.Text("--ledger"), .none = false}, err);
  if (code != kExitOk) return code;
  // The key alone, for scripts: KEY=$(systemid-licence order add ...).
  out << order->key << "\n";
  return kExitOk;
}

// --- order show and order list -----------------------------------------------

nlohmann::ordered_json Optional(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// "live", "superseded by L-000004" or "revoked on DATE (REASON)".
std::string StateText(const LedgerRecord& licence) {
  if (licence.revocation) {
    return "revoked on " + licence.revocation->revokedAt + " (" + licence.revocation->reason + ")";
  }
  if (licence.supersededBy) return "superseded by " + *licence.supersededBy;
  return "live";
}

// The order's terms as JSON, its seats used among them.
nlohmann::ordered_json TermsJson(const OrderRecord& order, std::int64_t used) {
  nlohmann::ordered_json item;
  item["key"] = order.key;
  item["created"] = order.createdAt;
  item["issuer"] = Optional(order.issuer);
  item["product"] = order.product;
  item["licensee"] = order.licensee;
  item["seats"] = order.seats;
  item["seats-used"] = used;
  item["expires"] = Optional(order.expires);
  item["updates-until"] = Optional(order.updatesUntil);
  item["features"] = order.features;
  item["transfers-per-year"] = order.transfersPerYear;
  item["allow-name-only"] = order.allowNameOnly;
  return item;
}

// One licence of an order as JSON.
nlohmann::ordered_json LicenceJson(const LedgerRecord& licence) {
  nlohmann::ordered_json item;
  item["number"] = licence.number;
  item["issued"] = licence.issuedAt;
  item["kind"] = KindName(licence.kind);
  item["ids"] = licence.ids;
  item["state"] = StateOf(licence);
  item["superseded-by"] = Optional(licence.supersededBy);
  item["revoked"] = nullptr;
  if (licence.revocation) {
    item["revoked"] = {{"at", licence.revocation->revokedAt},
                       {"reason", licence.revocation->reason}};
  }
  return item;
}

}  // namespace

nlohmann::ordered_json OrderJson(const OrderRecord& order,
                                 const std::vector<LedgerRecord>& onOrder) {
  nlohmann::ordered_json item = TermsJson(order, SeatsUsed(onOrder));
  item["licences"] = nlohmann::ordered_json::array();
  item["transfers"] = nlohmann::ordered_json::array();
  for (const LedgerRecord& licence : onOrder) {
    item["licences"].push_back(LicenceJson(licence));
    if (licence.kind == LicenceKind::kTransfer) {
      item["transfers"].push_back({{"at", licence.issuedAt},
                                   {"from", Optional(licence.supersedes)},
                                   {"to", licence.number}});
    }
  }
  return item;
}

namespace {

// The order as people read it: its terms, then a line for each licence
// and each transfer, made safe to print.
void PrintOrder(const OrderRecord& order, const std::vector<LedgerRecord>& onOrder,
                std::ostream& out) {
  const auto line = [&out](std::string_view name, const std::string& value) {
    out << name << std::string(15 - name.size(), ' ') << EscapedForTerminal(value) << "\n";
  };
  line("Order:", order.key);
  line("Created:", order.createdAt + " by " + order.issuer.value_or("unknown"));
  line("Product:", order.product);
  line("Licensee:", order.licensee);
  line("Seats:", DecimalText(static_cast<long long>(SeatsUsed(onOrder))) + " of " +
                     DecimalText(static_cast<long long>(order.seats)) + " used");
  if (order.expires) line("Expires:", *order.expires);
  if (order.updatesUntil) line("Updates-Until:", *order.updatesUntil);
  if (!order.features.empty()) line("Features:", Joined(order.features, ' '));
  line("Transfers:",
       order.transfersPerYear == 0
           ? std::string("none allowed")
           : DecimalText(static_cast<long long>(order.transfersPerYear)) + " in any 365 days");
  line("Name-only:", order.allowNameOnly ? "allowed" : "not allowed");
  out << "Licences:\n";
  for (const LedgerRecord& licence : onOrder) {
    out << "  " << EscapedForTerminal(licence.number) << "  " << licence.issuedAt << "  "
        << EscapedForTerminal(StateText(licence)) << "  "
        << EscapedForTerminal(Joined(licence.ids, ' ')) << "\n";
  }
  if (onOrder.empty()) out << "  none\n";
  out << "Transfers made:\n";
  bool transfers = false;
  for (const LedgerRecord& licence : onOrder) {
    if (licence.kind != LicenceKind::kTransfer) continue;
    transfers = true;
    out << "  " << licence.issuedAt << "  " << EscapedForTerminal(licence.supersedes.value_or(""))
        << " to " << EscapedForTerminal(licence.number) << "\n";
  }
  if (!transfers) out << "  none\n";
}

// What is wrong with the command line of order show or list: its usage
// status; nullopt when nothing is.
std::optional<int> ReadingUsage(const Options& options, std::size_t arguments, std::ostream& err) {
  if (options.plain.size() != arguments) {
    return Usage(err, arguments == 0 ? "order list takes no argument but its options"
                                     : "order show needs one order key");
  }
  if (options.Flag("--json") && options.Flag("--csv")) {
    return Usage(err, "--json and --csv cannot be given together");
  }
  return std::nullopt;
}

int ShowOrder(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--ledger"};
  constexpr std::string_view flags[] = {"--json"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (const auto usage = ReadingUsage(options, 1, err)) return *usage;
  const std::optional<std::string> key = OrderKeyOption(options.plain[0], err);
  if (!key) return kExitRefused;
  int code = kExitOk;
  const std::unique_ptr<Ledger> ledger = OpenToRead(options.Text("--ledger"), err, code);
  if (!ledger) return code;
  const std::optional<OrderRecord> order =
      RecordedOrder(*ledger, *key, options.Text("--ledger"), err, code);
  if (!order) return code;
  std::string why;
  const std::optional<std::vector<LedgerRecord>> onOrder = ledger->OnOrder(*key, why);
  if (!onOrder) {
    err << "The ledger could not be read: " << why << ".\n";
    return kExitNoInput;
  }
  if (options.Flag("--json")) {
    out << OrderJson(*order, *onOrder)
               .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
        << "\n";
  } else {
    PrintOrder(*order, *onOrder, out);
  }
  return kExitOk;
}

constexpr const char* kListHeader[] = {"key",
                                       "created",
                                       "licensee",
                                       "product",
                                       "seats-used",
                                       "seats",
                                       "expires",
                                       "updates-until",
                                       "features",
                                       "transfers-per-year",
                                       "allow-name-only",
                                       "issuer"};

std::vector<std::string> ListCells(const OrderRecord& order, std::int64_t used) {
  return {order.key,
          order.createdAt,
          order.licensee,
          order.product,
          DecimalText(static_cast<long long>(used)),
          DecimalText(static_cast<long long>(order.seats)),
          order.expires.value_or(""),
          order.updatesUntil.value_or(""),
          Joined(order.features, ' '),
          DecimalText(static_cast<long long>(order.transfersPerYear)),
          order.allowNameOnly ? "yes" : "no",
          order.issuer.value_or("unknown")};
}

// Every order with its seats used, as `options` ask: JSON, CSV or a table.
void PrintOrders(const std::vector<std::pair<OrderRecord, std::int64_t>>& orders,
                 const Options& options, std::ostream& out) {
  if (options.Flag("--json")) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [order, used] : orders) list.push_back(TermsJson(order, used));
    out << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return;
  }
  const bool csv = options.Flag("--csv");
  PrintRow(out, std::vector<std::string>(std::begin(kListHeader), std::end(kListHeader)), csv);
  for (const auto& [order, used] : orders) PrintRow(out, ListCells(order, used), csv);
}

int ListOrders(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--ledger"};
  constexpr std::string_view flags[] = {"--json", "--csv"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (const auto usage = ReadingUsage(options, 0, err)) return *usage;
  int code = kExitOk;
  const std::unique_ptr<Ledger> ledger = OpenToRead(options.Text("--ledger"), err, code);
  if (!ledger) return code;
  std::string why;
  const std::optional<std::vector<OrderRecord>> orders = ledger->Orders(why);
  std::vector<std::pair<OrderRecord, std::int64_t>> listed;
  for (std::size_t i = 0; orders && i < orders->size(); ++i) {
    const std::optional<std::vector<LedgerRecord>> onOrder = ledger->OnOrder((*orders)[i].key, why);
    if (!onOrder) break;
    listed.emplace_back((*orders)[i], SeatsUsed(*onOrder));
  }
  if (!orders || listed.size() != orders->size()) {
    err << "The ledger could not be read: " << why << ".\n";
    return kExitNoInput;
  }
  PrintOrders(listed, options, out);
  return kExitOk;
}

}  // namespace

int OrderCommand(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
                 std::ostream& err) {
  const std::string_view command = args.empty() ? std::string_view() : args[0];
  const std::span<const std::string_view> rest = args.empty() ? args : args.subspan(1);
  if (command == "add") return AddOrder(rest, now, out, err);
  if (command == "show") return ShowOrder(rest, out, err);
  if (command == "list") return ListOrders(rest, out, err);
  return Usage(err, "order needs add, show or list");
}

}  // namespace sysid::licence_tool
