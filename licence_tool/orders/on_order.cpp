// issue --order KEY: a licence with the terms of a customer's order, on one
// more of its seats; or, for a computer that holds one of them already,
// that licence again.
#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/order_key.h"
#include "licence_tool/orders/orders.h"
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
  if (options.One("--csv") || options.One("--out-dir") || options.One("--file-name")) {
    return Usage(err, "--order issues one licence: not with --csv, --out-dir or --file-name");
  }
  if (options.Flag("--allow-past")) {
    return Usage(err, "--allow-past is for the terms typed: not with --order");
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

// The licence to sign on `order` for `wanted`. nullopt, with the message
// and `code`, otherwise.
std::optional<LicenceToSign> OnOrderToSign(const OrderRecord& order, const SeatWanted& wanted,
                                           std::ostream& err, int& code) {
  code = kExitRefused;
  if (wanted.allowNameOnly && !order.allowNameOnly) {
    Refuse(err, code,
           "The order " + order.key +
               " does not allow licences for the computer name alone: "
               "issue without --allow-name-only");
    return std::nullopt;
  }
  LicenceToSign toSign;
  Terms& terms = toSign.terms;
  terms.product = order.product;
  terms.licensee = order.licensee;
  terms.licence = wanted.licence;
  terms.expires = order.expires;
  terms.updatesUntil = order.updatesUntil;
  terms.features = order.features;
  std::optional<std::vector<std::string>> ids =
      IdsToIssue(wanted.ids, wanted.request ? &*wanted.request : nullptr, wanted.allowNameOnly,
                 err, code);
  if (!ids) return std::nullopt;
  terms.ids = std::move(*ids);
  if (wanted.request) toSign.request = request::Write(*wanted.request);
  toSign.names.expires = "the order's Expires date";
  toSign.names.expiresPastHint = "the order's licences have ended";
  toSign.names.updatesUntil = "the order's Updates-Until";
  toSign.orderKey = order.key;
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

// Inside the transaction, where no other writer takes a seat meanwhile:
// the licence of a computer that holds a seat of `order` already is given
// again; a computer beyond the seats is refused.
// `issue` gets what it found: the seats held, the licence given again or
// the holders of every seat.
Admit SeatAdmit(const OrderRecord& order, SeatIssue& issue) {
  return [order, &issue](Ledger& ledger, std::vector<LicenceToSign>& allToSign,
                         std::optional<SignedLicence>& again, std::ostream& err) {
    std::string why;
    const std::optional<std::vector<LedgerRecord>> onOrder = ledger.OnOrder(order.key, why);
    if (!onOrder) return LedgerFailed(err, why);
    issue.seatsUsed = SeatsUsed(*onOrder);
    for (const LedgerRecord& licence : *onOrder) {
      if (!HoldsSeat(licence) || !SameMachine(licence.ids, allToSign.front().terms.ids)) continue;
      err << "Note: this computer holds " << EscapedForTerminal(licence.number)
          << " of the order already: that licence is given again, and no seat is taken.\n";
      again = SignedLicence{licence.number, licence.text};
      issue.outcome = SeatOutcome::kAgain;
      return static_cast<int>(kExitOk);
    }
    if (issue.seatsUsed < order.seats) {
      ++issue.seatsUsed;
      return static_cast<int>(kExitOk);
    }
    issue.outcome = SeatOutcome::kNoSeat;
    issue.holders = SeatHolders(*onOrder);
    return RefuseAfter(
        err, kExitRefused,
        "The order " + order.key + " has " + DecimalText(static_cast<long long>(order.seats)) +
            (order.seats == 1 ? " seat" : " seats") + ", all held: " + SeatHolders(*onOrder) +
            ". Revoke one (systemid-licence revoke NUMBER), or move one to this "
            "computer (systemid-licence transfer NUMBER --request FILE). ");
  };
}

}  // namespace

SeatIssue IssueOnSeat(const OrderRecord& order, const SeatWanted& wanted, const std::string& issuer,
                      std::int64_t issuedAt, const KeyWhenNeeded& key, const LedgerChoice& ledger,
                      const Deliver& deliver, const TakeBack& takeBack, std::ostream& err) {
  SeatIssue issue;
  issue.seats = order.seats;
  int code = kExitOk;
  std::optional<LicenceToSign> toSign = OnOrderToSign(order, wanted, err, code);
  if (toSign) {
    toSign->issuer = issuer;
    if (!FieldsOf(toSign->terms, issuedAt, err, code, toSign->names)) toSign.reset();
  }
  if (!toSign) {
    issue.code = code;
    issue.outcome = code == kExitRefused ? SeatOutcome::kRefused : SeatOutcome::kFailed;
    return issue;
  }
  const signature::PrivateKey* signing = key(err, code);
  if (signing == nullptr) {
    issue.code = code;
    return issue;
  }
  issue.outcome = SeatOutcome::kIssued;
  const Deliver keep = [&issue, &deliver](const std::vector<SignedLicence>& licences) {
    issue.licence = licences.front();
    return deliver(licences);
  };
  issue.code = SignRecordAndDeliver({*toSign}, issuedAt, *signing, ledger, keep, takeBack, err,
                                    SeatAdmit(order, issue));
  if (issue.code != kExitOk && issue.outcome != SeatOutcome::kNoSeat) {
    issue.outcome = issue.code == kExitRefused ? SeatOutcome::kRefused : SeatOutcome::kFailed;
  }
  if (issue.code != kExitOk) issue.licence.reset();
  return issue;
}

int IssueOnOrder(const Options& options, const Clock& now, std::ostream& out, std::ostream& err) {
  if (const auto usage = OnOrderUsage(options, err)) return *usage;
  if (const auto missing = RefuseMissingFolder(options.One("-o"), err)) return *missing;
  const std::optional<std::string> issuer = IssuerOf(options, err);
  if (!issuer) return kExitRefused;
  int code = kExitOk;
  const std::optional<OrderRecord> order = OrderOfOption(options, err, code);
  if (!order) return code;
  SeatWanted wanted;
  for (std::string_view id : options.All("--id")) wanted.ids.emplace_back(id);
  wanted.allowNameOnly = options.Flag("--allow-name-only");
  wanted.licence = options.Text("--licence");
  // (A name-only licence the order does not allow is refused before the
  // request is read, by IssueOnSeat.)
  const auto file = options.One("--request");
  if (file && !(wanted.allowNameOnly && !order->allowNameOnly)) {
    wanted.request = ReadRequest(*file, err, code);
    if (!wanted.request) return code;
  }
  std::optional<signature::PrivateKey> loaded;
  const KeyWhenNeeded key = [&options, &loaded](std::ostream& keyErr,
                                                int& keyCode) -> const signature::PrivateKey* {
    loaded = SigningKey(options, keyErr, keyCode);
    return loaded ? &*loaded : nullptr;
  };
  const LedgerChoice ledger{.file = options.Text("--ledger"), .none = false};
  const LicenceToSign issued;
  std::string note;
  const SeatIssue issue = IssueOnSeat(
      *order, wanted, *issuer, now(), key, ledger,
      NotedDeliver(DeliverOne(options.One("-o"), out, err), issued, options.One("-o"), true, note),
      TakeBackOne(options.One("-o")), err);
  // A licence given again is told of by its note.
  if (issue.code == kExitOk && issue.outcome == SeatOutcome::kIssued && issue.licence) err << note;
  return issue.code;
}

}  // namespace sysid::licence_tool
