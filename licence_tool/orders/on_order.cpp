// issue --order KEY, and the service's activations: a licence with the terms of a customer's order, on one
// more of its seats; or, for a computer that holds one of them already,
// that licence again.
#include <sstream>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/activation.h"
#include "licence_tool/orders/order_key.h"
#include "licence_tool/orders/orders.h"
#include "sysid/id/system_id.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// The options of issue that give terms, which the order gives with --order.
constexpr const char* kTermOptions[] = {"--product", "--licensee", "--not-before", "--expires",
                                        "--updates-until"};

// What is wrong with the command line of issue --order: its usage status;
// nullopt when nothing is.
std::optional<int> OnOrderUsage(const Options& options, std::ostream& err) {
  if (!options.plain.empty()) {
    return Usage(err, "issue takes no file but -o FILE: " + Quoted(options.plain[0]));
  }
  for (const char* term : kTermOptions) {
    if (options.One(term)) {
      return Usage(err, std::string(term) + " is a term of the order: not with --order");
    }
  }
  if (!options.All("--feature").empty()) {
    return Usage(err, "--feature is a term of the order: not with --order");
  }
  if (options.One("--csv") || options.One("--out-dir")) {
    return Usage(err, "--order issues one licence: not with --csv or --out-dir");
  }
  if (options.Flag("--no-ledger")) {
    return Usage(err, "--order needs the ledger that records the order: not --no-ledger");
  }
  if (const auto twice = TwoFromStandardInput(options, {"--passphrase-file", "--request"})) {
    return Usage(err, *twice);
  }
  if (const auto missing = Missing(options, {"--key"})) return Usage(err, *missing);
  if (options.All("--id").empty() && !options.One("--request")) {
    return Usage(err, "--id or --request is needed");
  }
  if (options.Flag("--allow-name-only") && !options.One("--request")) {
    return Usage(err, "--allow-name-only needs --request");
  }
  return std::nullopt;
}

// The order of the key of --order, read from the ledger. nullopt, with the
// message and `code`, when the key is none or no such order is recorded.
std::optional<OrderRecord> OrderOfOption(const Options& options, std::ostream& err, int& code) {
  code = kExitRefused;
  const std::optional<std::string> key = OrderKeyOption(*options.One("--order"), err);
  if (!key) return std::nullopt;
  const std::unique_ptr<Ledger> ledger = OpenToRead(options.Text("--ledger"), err, code);
  if (!ledger) return std::nullopt;
  return RecordedOrder(*ledger, *key, options.Text("--ledger"), err, code);
}

// A licence with the terms of `order`, for no computer yet.
LicenceToSign OrderTerms(const OrderRecord& order) {
  LicenceToSign toSign;
  Terms& terms = toSign.terms;
  terms.product = order.product;
  terms.licensee = order.licensee;
  terms.expires = order.expires;
  terms.updatesUntil = order.updatesUntil;
  terms.features = order.features;
  toSign.names.expires = "the order's Expires date";
  toSign.names.expiresPastHint = "the order's licences have ended";
  toSign.names.updatesUntil = "the order's Updates-Until";
  toSign.orderKey = order.key;
  return toSign;
}

// The licence to sign on `order`, for the Ids typed and requested. nullopt,
// with the message and `code`, otherwise.
std::optional<LicenceToSign> OnOrderToSign(const OrderRecord& order, const Options& options,
                                           std::ostream& err, int& code) {
  code = kExitRefused;
  if (options.Flag("--allow-name-only") && !order.allowNameOnly) {
    Refuse(err, code,
           "The order " + order.key +
               " does not allow licences for the computer name alone: "
               "issue without --allow-name-only");
    return std::nullopt;
  }
  LicenceToSign toSign = OrderTerms(order);
  Terms& terms = toSign.terms;
  terms.licence = options.Text("--licence");
  for (std::string_view id : options.All("--id")) terms.ids.emplace_back(id);
  std::optional<request::Request> request;
  code = JoinRequest(options, terms, request, err);
  if (code != kExitOk) return std::nullopt;
  if (request) toSign.request = request::Write(*request);
  return toSign;
}

// "L-000001 (02FC-0000-0001-564D-), L-000002 (...)": the licences that
// hold a seat of `onOrder`.
std::string SeatHolders(const std::vector<LedgerRecord>& onOrder) {
  std::string holders;
  for (const LedgerRecord& licence : onOrder) {
    if (!HoldsSeat(licence)) continue;
    holders += (holders.empty() ? "" : ", ") + EscapedForTerminal(licence.number) + " (" +
               EscapedForTerminal(Joined(licence.ids, ' ')) + ")";
  }
  return holders;
}

// What the seats' check found, for a caller that tells it in its own words.
struct SeatReport {
  bool again = false;  // the computer's licence is given again
  bool full = false;   // refused: every seat is held, by `holders`
  std::vector<ActivationOutcome::Holder> holders;
};

// Inside the transaction, where no other writer takes a seat meanwhile:
// the licence of a computer that holds a seat of `order` already is given
// again; a computer beyond the seats is refused. What it found goes to
// `report` too, when one is given.
Admit SeatAdmit(const OrderRecord& order, SeatReport* report = nullptr) {
  return [order, report](Ledger& ledger, std::vector<LicenceToSign>& allToSign,
                         std::optional<SignedLicence>& again, std::ostream& err) {
    std::string why;
    const std::optional<std::vector<LedgerRecord>> onOrder = ledger.OnOrder(order.key, why);
    if (!onOrder) return LedgerFailed(err, why);
    for (const LedgerRecord& licence : *onOrder) {
      if (!HoldsSeat(licence) || !SameMachine(licence.ids, allToSign.front().terms.ids)) continue;
      err << "Note: this computer holds " << EscapedForTerminal(licence.number)
          << " of the order already: that licence is given again, and no seat is taken.\n";
      again = SignedLicence{licence.number, licence.text};
      if (report != nullptr) report->again = true;
      return static_cast<int>(kExitOk);
    }
    if (SeatsUsed(*onOrder) < order.seats) return static_cast<int>(kExitOk);
    if (report != nullptr) {
      report->full = true;
      for (const LedgerRecord& licence : *onOrder) {
        if (HoldsSeat(licence)) report->holders.push_back({licence.number, licence.issuedAt});
      }
    }
    return RefuseAfter(
        err, kExitRefused,
        "The order " + order.key + " has " + DecimalText(static_cast<long long>(order.seats)) +
            (order.seats == 1 ? " seat" : " seats") + ", all held: " + SeatHolders(*onOrder) +
            ". Revoke one (systemid-licence revoke NUMBER), or move one to this "
            "computer (systemid-licence transfer NUMBER --request FILE). ");
  };
}

}  // namespace

int IssueOnOrder(const Options& options, const Clock& now, std::ostream& out, std::ostream& err) {
  if (const auto usage = OnOrderUsage(options, err)) return *usage;
  const std::optional<std::string> issuer = IssuerOf(options, err);
  if (!issuer) return kExitRefused;
  int code = kExitOk;
  const std::optional<OrderRecord> order = OrderOfOption(options, err, code);
  if (!order) return code;
  std::optional<LicenceToSign> toSign = OnOrderToSign(*order, options, err, code);
  if (!toSign) return code;
  toSign->issuer = issuer;
  const std::int64_t issuedAt = now();
  if (!FieldsOf(toSign->terms, issuedAt, err, code, toSign->names)) return code;
  const std::optional<signature::PrivateKey> key = SigningKey(options, err, code);
  if (!key) return code;
  const LedgerChoice ledger{.file = options.Text("--ledger"), .none = false};
  return SignRecordAndDeliverOne(*toSign, issuedAt, *key, ledger, options.One("-o"), out, err,
                                 SeatAdmit(*order));
}

namespace {

using Kind = ActivationOutcome::Kind;

// The Ids to issue for what the customer pasted: a request's (checked as
// issue --request checks it), or one System Id. Sets `outcome`'s kind and
// message when there are none.
std::optional<std::vector<std::string>> PastedIds(std::string_view pasted,
                                                  const OrderRecord& order,
                                                  std::optional<std::string>& requestText,
                                                  ActivationOutcome& outcome) {
  std::ostringstream err;
  int code = kExitOk;
  if (pasted.find(request::kBeginLine) != std::string_view::npos) {
    std::string why;
    const std::optional<request::Request> read = request::Read(pasted, why);
    if (!read) {
      outcome.kind = Kind::kMalformed;
      outcome.message = "the request is not one systemid --request makes: " + why;
      return std::nullopt;
    }
    if (read->adapters.empty() && !order.allowNameOnly) {
      outcome.kind = Kind::kNameOnly;
      outcome.message = "the request names no network adapter, and the order does not allow "
                        "licences for the computer name alone";
      return std::nullopt;
    }
    std::optional<std::vector<std::string>> ids =
        IdsToIssue({}, &*read, order.allowNameOnly, err, code);
    if (!ids) {
      outcome.kind = Kind::kEdited;
      outcome.message = err.str();
      return std::nullopt;
    }
    requestText = request::Write(*read);
    return ids;
  }
  const std::string_view id = TrimSpace(pasted);
  const std::optional<std::string> digits = SystemIdDigits(id);
  if (id.empty() || id.find_first_of("\r\n") != std::string_view::npos || !digits ||
      digits->empty()) {
    outcome.kind = Kind::kMalformed;
    outcome.message = "what was pasted is neither a request nor a System Id";
    return std::nullopt;
  }
  if (digits->size() < kFewestAdapterIdDigits && !order.allowNameOnly) {
    outcome.kind = Kind::kNameOnly;
    outcome.message = "the System Id is the computer name's alone, and the order does not "
                      "allow licences for the computer name alone";
    return std::nullopt;
  }
  return std::vector<std::string>{std::string(id)};
}

}  // namespace

ActivationOutcome Activate(const ActivationSettings& settings, std::string_view orderKey,
                           std::string_view pasted, const Clock& now) {
  ActivationOutcome outcome;
  std::string key;
  switch (ReadOrderKey(orderKey, key)) {
    case KeyRead::kOk: break;
    case KeyRead::kNotAKey:
      outcome.kind = Kind::kNotAKey;
      outcome.message = "the order key is not one";
      return outcome;
    case KeyRead::kTypo:
      outcome.kind = Kind::kKeyTypo;
      outcome.message = "the order key's check symbol does not match";
      return outcome;
  }
  std::ostringstream err;
  int code = kExitOk;
  std::optional<OrderRecord> order;
  {
    const std::unique_ptr<Ledger> ledger = OpenToRead(settings.ledger, err, code);
    if (!ledger) {
      outcome.message = err.str();
      return outcome;
    }
    std::string why;
    if (!ledger->FindOrder(key, order, why)) {
      outcome.message = "the ledger could not be read: " + why;
      return outcome;
    }
  }
  if (!order) {
    outcome.kind = Kind::kUnknownOrder;
    outcome.message = "no order " + key + " is recorded";
    return outcome;
  }
  outcome.licensee = order->licensee;
  outcome.seats = order->seats;
  LicenceToSign toSign = OrderTerms(*order);
  std::optional<std::vector<std::string>> ids = PastedIds(pasted, *order, toSign.request, outcome);
  if (!ids) return outcome;
  toSign.terms.ids = std::move(*ids);
  toSign.issuer = settings.issuer;
  const std::int64_t issuedAt = now();
  if (!FieldsOf(toSign.terms, issuedAt, err, code, toSign.names)) {
    // The order's terms were checked when it was recorded: what fails now
    // is its Expires date, past.
    outcome.kind = order->expires ? Kind::kExpired : Kind::kMalformed;
    outcome.message = err.str();
    return outcome;
  }
  std::optional<SignedLicence> signedLicence;
  SeatReport report;
  code = SignRecordAndDeliver(
      {toSign}, issuedAt, *settings.key, LedgerChoice{.file = settings.ledger, .none = false},
      [&signedLicence](const std::vector<SignedLicence>& licences) {
        signedLicence = licences.front();
        return static_cast<int>(kExitOk);
      },
      [&signedLicence](const std::vector<SignedLicence>&) { signedLicence.reset(); }, err,
      SeatAdmit(*order, &report));
  outcome.message = err.str();
  if (code != kExitOk || !signedLicence) {
    if (report.full) {
      outcome.kind = Kind::kNoSeat;
      outcome.holders = std::move(report.holders);
    }
    return outcome;
  }
  outcome.kind = report.again ? Kind::kGivenAgain : Kind::kIssued;
  outcome.number = signedLicence->number.value_or("");
  outcome.licence = std::move(signedLicence->text);
  return outcome;
}

}  // namespace sysid::licence_tool
