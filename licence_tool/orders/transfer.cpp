// transfer: a seat of an order moved to another computer: a licence with
// the old one's terms for the new computer's Ids, that supersedes the old
// one (which the next revocation list names), as often as the order
// allows in any 365 days.
#include <algorithm>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/issuing/successors.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/orders.h"
#include "sysid/id/text.h"
#include "sysid/licence/calendar.h"

namespace sysid::licence_tool {

namespace {

// The window transfers are counted in.
constexpr std::int64_t kTransferWindow = 365 * calendar::kSecondsPerDay;

// What is wrong with transfer's command line: its usage status; nullopt
// when nothing is.
std::optional<int> TransferUsage(const Options& options, std::ostream& err) {
  if (options.plain.size() != 1) return Usage(err, "transfer needs one licence number");
  if (const auto twice = TwoFromStandardInput(options, {"--passphrase-file", "--request"})) {
    return Usage(err, *twice);
  }
  if (const auto missing = Missing(options, {"--key"})) return Usage(err, *missing);
  if (options.All("--id").empty() && !options.One("--request")) {
    return Usage(err, "--id or --request is needed: the new computer's System Ids");
  }
  if (options.Flag("--allow-name-only") && !options.One("--request")) {
    return Usage(err, "--allow-name-only needs --request");
  }
  return std::nullopt;
}

// A licence of an order, as the ledger holds them.
struct Seat {
  OldLicence licence;
  OrderRecord order;
};

// The licence `number` and the order it was issued on, read from the
// ledger of --ledger. nullopt, with the message and `code`, when it is not
// recorded or not on an order. (Its order's key, from the ledger, is never
// printed.)
std::optional<Seat> SeatOf(const std::string& number, const std::optional<std::string>& file,
                           TransferOutcome& refused, std::ostream& err, int& code) {
  refused = TransferOutcome::kFailed;
  const std::unique_ptr<Ledger> ledger = OpenToRead(file, err, code);
  if (!ledger) return std::nullopt;
  std::string why;
  std::optional<LedgerRecord> record;
  std::optional<OrderRecord> order;
  if (!ledger->Find(number, record, why) ||
      (record && record->orderKey && !ledger->FindOrder(*record->orderKey, order, why))) {
    err << "The ledger could not be read: " << why << ".\n";
    code = kExitNoInput;
    return std::nullopt;
  }
  const std::string named = EscapedForTerminal(number);
  code = kExitRefused;
  if (!record) {
    refused = TransferOutcome::kUnknown;
    Refuse(err, code, "No licence " + named + " is recorded in " + LedgerName(file));
  } else if (!record->orderKey) {
    refused = TransferOutcome::kNotOnOrder;
    Refuse(err, code,
           named +
               " was not issued on an order, so it holds no seat to transfer: renew it "
               "with --request for the new computer");
  } else if (!order) {
    refused = TransferOutcome::kRefused;
    Refuse(err, code, "The order " + named + " was issued on is not recorded in the ledger");
  } else {
    code = kExitOk;
    return Seat{{record->text, named + " of the ledger"}, std::move(*order)};
  }
  return std::nullopt;
}

// The licence that moves `seat` to the computer of the Ids typed and
// requested. nullopt, with the message and `code`, otherwise.
std::optional<LicenceToSign> TransferOf(const Seat& seat, const signature::PrivateKey& key,
                                        bool allowNameOnly, const NewComputer& computer,
                                        std::ostream& err, int& code) {
  if (allowNameOnly && !seat.order.allowNameOnly) {
    code = Refuse(err, kExitRefused,
                  "The order of " + seat.licence.name +
                      " does not allow licences for the computer name alone: transfer "
                      "without --allow-name-only");
    return std::nullopt;
  }
  const std::optional<licence::Licence> old = SignedWithKey(seat.licence, key, err, code);
  if (!old) return std::nullopt;
  std::optional<LicenceToSign> toSign =
      SuccessorOf(*old, seat.licence, LicenceKind::kTransfer, err);
  code = kExitRefused;
  if (!toSign) return std::nullopt;
  toSign->terms.ids.clear();
  std::optional<request::Request> request;
  code = computer(seat.order, toSign->terms, request, err);
  if (code != kExitOk) return std::nullopt;
  if (request) toSign->request = request::Write(*request);
  toSign->names.id = TermOptions{}.id;
  toSign->names.expiresPastHint = "renew it first (renew --expires)";
  toSign->orderKey = seat.order.key;
  return toSign;
}

// "on 2027-01-05T10:00:00Z (L-000002 to L-000004), ...": `transfers`.
std::string TransfersMade(const std::vector<const LedgerRecord*>& transfers) {
  std::string made;
  for (const LedgerRecord* transfer : transfers) {
    made += std::string(made.empty() ? "" : ", ") + "on " + transfer->issuedAt + " (" +
            EscapedForTerminal(transfer->supersedes.value_or("")) + " to " +
            EscapedForTerminal(transfer->number) + ")";
  }
  return made;
}

// Whether `order` allows one more transfer at `now`, given the licences
// `onOrder` (those of kind transfer made in the last 365 days count); the
// exit status, refused naming the transfers counted and when the next is
// possible.
int CheckTransfersLeft(const OrderRecord& order, const std::vector<LedgerRecord>& onOrder,
                       const std::string& named, std::int64_t now, std::ostream& err) {
  std::vector<const LedgerRecord*> counted;
  std::vector<std::int64_t> times;
  for (const LedgerRecord& licence : onOrder) {
    const std::optional<std::int64_t> at = licence::ParseDate(licence.issuedAt, false);
    if (licence.kind != LicenceKind::kTransfer || !at || *at <= now - kTransferWindow) continue;
    counted.push_back(&licence);
    times.push_back(*at);
  }
  std::sort(times.begin(), times.end());
  const auto allowed = static_cast<std::size_t>(order.transfersPerYear);
  if (counted.size() < allowed) return kExitOk;
  if (allowed == 0) {
    return Refuse(err, kExitRefused,
                  "The order of " + named +
                      " allows no transfers (the order was made without "
                      "--transfers-per-year)");
  }
  // Oldest first: the next is possible once enough of them are a year old.
  const std::int64_t next = times[counted.size() - allowed] + kTransferWindow;
  return RefuseAfter(
      err, kExitRefused,
      "The order of " + named + " allows " + DecimalText(static_cast<long long>(allowed)) +
          (allowed == 1 ? " transfer" : " transfers") + " in any 365 days, and " +
          DecimalText(static_cast<long long>(counted.size())) +
          (counted.size() == 1 ? " was" : " were") + " made in the last 365 days: " +
          TransfersMade(counted) + ". The next is possible from " + MomentOf(next) + ". ");
}

// Inside the transaction: a licence superseded or revoked already is not
// transferred, nor one whose order has no transfer left.
// `transferred` gets why it was refused, and the seats the order holds.
Admit TransferAdmit(const std::string& number, const OrderRecord& order, std::int64_t now,
                    Transferred& transferred) {
  return [number, order, now, &transferred](Ledger& ledger, std::vector<LicenceToSign>&,
                                            std::optional<SignedLicence>&, std::ostream& err) {
    std::optional<LedgerRecord> old;
    int code = CheckSupersedable(ledger, number, "transfer", old, err);
    if (code != kExitOk) {
      if (code == kExitRefused) transferred.outcome = TransferOutcome::kNotTransferable;
      return code;
    }
    std::string why;
    const std::optional<std::vector<LedgerRecord>> onOrder = ledger.OnOrder(order.key, why);
    if (!onOrder) return LedgerFailed(err, why);
    transferred.seatsUsed = SeatsUsed(*onOrder);
    code = CheckTransfersLeft(order, *onOrder, EscapedForTerminal(number), now, err);
    if (code == kExitRefused) transferred.outcome = TransferOutcome::kNoTransferLeft;
    return code;
  };
}

}  // namespace

Transferred TransferSeat(const std::string& number, const std::optional<std::string>& ledger,
                         bool allowNameOnly, const NewComputer& computer,
                         const std::optional<std::string>& issuer, std::int64_t issuedAt,
                         const KeyWhenNeeded& key, const Deliver& deliver,
                         const TakeBack& takeBack, std::ostream& err) {
  Transferred transferred;
  int code = kExitOk;
  const std::optional<Seat> seat = SeatOf(number, ledger, transferred.outcome, err, code);
  transferred.code = code;
  if (!seat) return transferred;
  transferred.outcome = TransferOutcome::kFailed;
  transferred.seats = seat->order.seats;
  const signature::PrivateKey* signing = key(err, code);
  transferred.code = code;
  if (signing == nullptr) return transferred;
  std::optional<LicenceToSign> toSign =
      TransferOf(*seat, *signing, allowNameOnly, computer, err, code);
  if (toSign) {
    toSign->issuer = issuer;
    if (!FieldsOf(toSign->terms, issuedAt, err, code, toSign->names)) toSign.reset();
  }
  if (!toSign) {
    transferred.code = code;
    if (code == kExitRefused) transferred.outcome = TransferOutcome::kRefused;
    return transferred;
  }
  transferred.outcome = TransferOutcome::kTransferred;
  const Deliver keep = [&transferred, &deliver](const std::vector<SignedLicence>& licences) {
    transferred.licence = licences.front();
    return deliver(licences);
  };
  transferred.code =
      SignRecordAndDeliver({*toSign}, issuedAt, *signing, LedgerChoice{.file = ledger, .none = false},
                           keep, takeBack, err, TransferAdmit(number, seat->order, issuedAt, transferred));
  if (transferred.code != kExitOk) {
    transferred.licence.reset();
    if (transferred.outcome == TransferOutcome::kTransferred) {
      transferred.outcome =
          transferred.code == kExitRefused ? TransferOutcome::kRefused : TransferOutcome::kFailed;
    }
  }
  return transferred;
}

int Transfer(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
             std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--key", "--passphrase-file", "--public-key", "--request",
                                         "-o",    "--ledger",          "--issuer"};
  constexpr std::string_view repeated[] = {"--id"};
  constexpr std::string_view flags[] = {"--allow-name-only"};
  std::string problem;
  if (!ParseOptions(args, single, repeated, flags, options, &problem)) return Usage(err, problem);
  if (const auto usage = TransferUsage(options, err)) return *usage;
  if (const auto missing = RefuseMissingFolder(options.One("-o"), err)) return *missing;
  const std::optional<std::string> issuer = IssuerOf(options, err);
  if (!issuer) return kExitRefused;
  std::optional<signature::PrivateKey> loaded;
  const KeyWhenNeeded key = [&options, &loaded](std::ostream& keyErr,
                                                int& keyCode) -> const signature::PrivateKey* {
    loaded = SigningKey(options, keyErr, keyCode);
    return loaded ? &*loaded : nullptr;
  };
  // The Ids typed, then the request's (read once the key is had).
  const NewComputer computer = [&options](const OrderRecord&, Terms& terms,
                                          std::optional<request::Request>& request,
                                          std::ostream& computerErr) {
    for (std::string_view id : options.All("--id")) terms.ids.emplace_back(id);
    return JoinRequest(options, terms, request, computerErr);
  };
  LicenceToSign moved;
  moved.kind = LicenceKind::kTransfer;
  moved.terms.supersedes = std::string(options.plain[0]);
  std::string note;
  const Transferred transferred = TransferSeat(
      std::string(options.plain[0]), options.Text("--ledger"), options.Flag("--allow-name-only"),
      computer, issuer, now(), key,
      NotedDeliver(DeliverOne(options.One("-o"), out, err), moved, options.One("-o"), true, note),
      TakeBackOne(options.One("-o")), err);
  if (transferred.code == kExitOk && transferred.licence) err << note;
  return transferred.code;
}

}  // namespace sysid::licence_tool
