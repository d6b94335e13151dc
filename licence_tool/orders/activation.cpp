// Activations: the order read and the computer checked, then a seat taken by
// IssueOnSeat, its outcome told apart for the page and the API.
#include "licence_tool/orders/activation.h"

#include <memory>
#include <sstream>

#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/order_key.h"
#include "licence_tool/orders/orders.h"
#include "sysid/id/system_id.h"
#include "sysid/id/text.h"
#include "sysid/licence/request.h"

namespace sysid::licence_tool {

namespace {

using Kind = ActivationOutcome::Kind;

// Whether the order's licences ended before `now`, as issuing checks it.
bool Ended(const OrderRecord& order, std::int64_t now) {
  if (!order.expires) return false;
  std::ostringstream ignored;
  const std::optional<std::int64_t> expires = DateOption("Expires", *order.expires, true, ignored, now);
  return expires && *expires < now;
}

// The licences that hold a seat of the order of `key`, for a refusal (read
// after the transaction that found every seat held).
std::vector<ActivationOutcome::Holder> Holders(Ledger& ledger, const std::string& key) {
  std::vector<ActivationOutcome::Holder> holders;
  std::string why;
  const std::optional<std::vector<LedgerRecord>> onOrder = ledger.OnOrder(key, why);
  if (!onOrder) return holders;
  for (const LedgerRecord& licence : *onOrder) {
    if (HoldsSeat(licence)) holders.push_back({licence.number, licence.issuedAt});
  }
  return holders;
}

}  // namespace

ActivationComputer PastedComputer(std::string_view pasted) {
  ActivationComputer computer;
  if (pasted.find(request::kBeginLine) != std::string_view::npos) {
    computer.request = std::string(pasted);
  } else {
    computer.ids.emplace_back(TrimSpace(pasted));
  }
  return computer;
}

ActivationOutcome Activate(const ActivationSettings& settings, std::string_view orderKey,
                           const ActivationComputer& computer, std::int64_t now) {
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
  SeatWanted wanted;
  wanted.ids = computer.ids;
  if (computer.request) {
    std::string why;
    wanted.request = request::Read(*computer.request, why);
    if (!wanted.request) {
      outcome.kind = Kind::kMalformed;
      outcome.message = why;
      return outcome;
    }
  }
  std::string why;
  const std::unique_ptr<Ledger> ledger =
      Ledger::Open(settings.ledger, Ledger::Mode::kRead, false, why);
  std::optional<OrderRecord> order;
  if (!ledger || !ledger->FindOrder(key, order, why)) {
    outcome.kind = Kind::kLedgerDown;
    outcome.message = why;
    return outcome;
  }
  if (!order) {
    outcome.kind = Kind::kUnknownOrder;
    outcome.message = "no order " + key + " is recorded";
    return outcome;
  }
  outcome.licensee = order->licensee;
  outcome.seats = order->seats;
  if (settings.key == nullptr) {
    outcome.kind = Kind::kNoKey;
    outcome.message = "the service has no signing key";
    return outcome;
  }
  // The computer name alone, only where the order allows it: a request that
  // names no adapter with an address, or an Id of too few digits.
  bool addressed = false;
  if (wanted.request) {
    for (const request::Adapter& adapter : wanted.request->adapters) {
      addressed = addressed || !adapter.address.empty();
    }
    wanted.allowNameOnly = order->allowNameOnly && !addressed;
  } else if (!order->allowNameOnly) {
    for (const std::string& id : wanted.ids) {
      const std::optional<std::string> digits = SystemIdDigits(TrimSpace(id));
      if (digits && digits->size() < kFewestAdapterIdDigits) {
        outcome.kind = Kind::kNameOnly;
        outcome.message = "The System Id " + Quoted(id) +
                          " is that of a computer name alone, which this order does not allow: "
                          "give the Ids of the computer's network adapters";
        return outcome;
      }
    }
  }
  std::ostringstream said;
  const signature::PrivateKey* signing = settings.key;
  const KeyWhenNeeded keyNeeded = [signing](std::ostream&, int&) { return signing; };
  // The licence is kept for the outcome: delivering it cannot fail, so the
  // ledger is committed first.
  const Deliver kept = [](const std::vector<SignedLicence>&) { return static_cast<int>(kExitOk); };
  const SeatIssue issue =
      IssueOnSeat(*order, wanted, settings.issuer, now, keyNeeded,
                  LedgerChoice{.file = settings.ledger, .none = false}, kept, {}, said);
  outcome.message = said.str();
  switch (issue.outcome) {
    case SeatOutcome::kIssued:
    case SeatOutcome::kAgain:
      outcome.kind = issue.outcome == SeatOutcome::kIssued ? Kind::kIssued : Kind::kGivenAgain;
      outcome.number = issue.licence->number.value_or("");
      outcome.licence = issue.licence->text;
      outcome.seatsUsed = issue.seatsUsed;
      return outcome;
    case SeatOutcome::kNoSeat:
      outcome.kind = Kind::kNoSeat;
      outcome.heldBy = issue.holders;
      outcome.holders = Holders(*ledger, key);
      return outcome;
    case SeatOutcome::kRefused:
      // The order's terms were checked when it was recorded: what is refused
      // now is its Expires date, past, or the computer.
      if (Ended(*order, now)) {
        outcome.kind = Kind::kExpired;
      } else if (wanted.request) {
        outcome.kind = !order->allowNameOnly && !addressed ? Kind::kNameOnly : Kind::kEdited;
      } else {
        outcome.kind = Kind::kMalformed;
      }
      return outcome;
    case SeatOutcome::kFailed: break;
  }
  outcome.kind = Kind::kFailed;
  return outcome;
}

}  // namespace sysid::licence_tool
