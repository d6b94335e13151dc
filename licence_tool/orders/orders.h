// Orders: what a customer bought, recorded with its key (order_key.h):
// the terms of its licences and its seats, the computers that may hold one
// at a time. A licence holds a seat until it is revoked or superseded; a
// renewal or a transfer supersedes its licence and takes its seat.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/cli/options.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/crypto/signature.h"
#include "sysid/licence/request.h"

namespace sysid::licence_tool {

// order add | show | list, given the arguments after "order".
int OrderCommand(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
                 std::ostream& err);

// A new order's terms as they are typed (order add's options, the
// service's fields), before they are checked.
struct OrderTerms {
  std::string product;
  std::string licensee;
  std::string seats;
  std::optional<std::string> transfersPerYear;
  bool allowNameOnly = false;
  std::vector<std::string> features;
  std::optional<std::string> expires;  // a date, or +N and a unit
  std::optional<std::string> updatesUntil;
};

// The order `terms` give, created at `now` (its dates as a licence writes
// them: +1y counted from today), its terms checked as a licence would
// carry them; its key and issuer not set. nullopt, with the message,
// otherwise. order add and the service alike.
std::optional<OrderRecord> CheckedOrder(const OrderTerms& terms, std::int64_t now,
                                        std::ostream& err);

// Records `order` under a new key (set in it) in the ledger; the exit
// status, with the message.
int RecordOrder(OrderRecord& order, const LedgerChoice& choice, std::ostream& err);

// The order, its licences and its transfers as one JSON object: what order
// show --json prints, and the service answers.
nlohmann::ordered_json OrderJson(const OrderRecord& order, const std::vector<LedgerRecord>& onOrder);

// issue --order KEY: the options given to issue.
int IssueOnOrder(const Options& options, const Clock& now, std::ostream& out, std::ostream& err);

// The computer a licence on an order is for: the Ids given (in order) and
// the request's, with the request's name-only Id too when `allowNameOnly`
// (which the order must allow); a licence number to give, or the ledger's.
struct SeatWanted {
  std::vector<std::string> ids;
  std::optional<request::Request> request;
  bool allowNameOnly = false;
  std::optional<std::string> licence;
};

// What issuing on an order came to.
enum class SeatOutcome {
  kIssued,   // a new licence, on one more seat
  kAgain,    // the computer holds a seat already: its licence again
  kNoSeat,   // every seat is held
  kRefused,  // the computer or the terms were refused (the order expired)
  kFailed,   // the key, the ledger or the delivery failed
};

struct SeatIssue {
  SeatOutcome outcome = SeatOutcome::kFailed;
  int code = kExitSoftware;            // the exit status
  std::optional<SignedLicence> licence;  // kIssued, kAgain
  std::int64_t seats = 0;
  std::int64_t seatsUsed = 0;  // with this licence's, for kIssued and kAgain
  std::string holders;  // kNoSeat: "L-000001 (ID ...), ..." of this order
};

// The private key to sign with, had when it is needed (after the terms are
// checked); nullptr, with the message and `code`, when it cannot be had.
using KeyWhenNeeded = std::function<const signature::PrivateKey*(std::ostream& err, int& code)>;

// A licence on one more seat of `order` for the computer `wanted`, issued by
// `issuer` at `issuedAt` and recorded in `ledger`; or, for a computer that
// holds a seat of it already, that licence again. The seats are counted
// inside the transaction that records the licence, so that no other writer
// takes one meanwhile. Messages (refusals, notes) go to `err`; the licence
// to `deliver` (see SignRecordAndDeliver). issue --order and the service's
// activations alike.
SeatIssue IssueOnSeat(const OrderRecord& order, const SeatWanted& wanted, const std::string& issuer,
                      std::int64_t issuedAt, const KeyWhenNeeded& key, const LedgerChoice& ledger,
                      const Deliver& deliver, const TakeBack& takeBack, std::ostream& err);

// What a transfer came to.
enum class TransferOutcome {
  kTransferred,     // a new licence for the new computer, superseding the old one
  kUnknown,         // no such licence is recorded
  kNotOnOrder,      // the licence was not issued on an order: it holds no seat
  kNotTransferable, // it is revoked or superseded already
  kNoTransferLeft,  // its order allows no more transfers now
  kRefused,         // the computer or the terms were refused
  kFailed,          // the key, the ledger or the delivery failed
};

struct Transferred {
  TransferOutcome outcome = TransferOutcome::kFailed;
  int code = kExitSoftware;              // the exit status
  std::optional<SignedLicence> licence;  // kTransferred
  std::int64_t seats = 0;
  std::int64_t seatsUsed = 0;
};

// Sets the Ids of `terms` to the new computer's (and the request it came
// from, when one did), given the order; the exit status, with the message.
using NewComputer = std::function<int(const OrderRecord& order, Terms& terms,
                                      std::optional<request::Request>& request,
                                      std::ostream& err)>;

// The seat of the licence `number` moved to the computer `computer` gives:
// a licence with its terms that supersedes it, issued by `issuer` at
// `issuedAt`, recorded in `ledger` (the default one when none) once the
// order allows another transfer, and delivered to `deliver` (see
// SignRecordAndDeliver). `allowNameOnly`: the computer name alone was
// asked for, which the order must allow. The key is had once the licence
// is known to be on an order. transfer and the service alike.
Transferred TransferSeat(const std::string& number, const std::optional<std::string>& ledger,
                         bool allowNameOnly, const NewComputer& computer,
                         const std::optional<std::string>& issuer, std::int64_t issuedAt,
                         const KeyWhenNeeded& key, const Deliver& deliver,
                         const TakeBack& takeBack, std::ostream& err);

// transfer NUMBER --request FILE | --id ID... --key PRIVATE.pem [...]
int Transfer(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
             std::ostream& err);

// Whether `a` and `b` name the same computer: each System Id of either is
// among the other's (digits compared, as the licence check compares them).
bool SameMachine(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Whether `licence` holds a seat of its order: neither revoked nor
// superseded.
bool HoldsSeat(const LedgerRecord& licence);

// How many of `onOrder` hold a seat.
std::int64_t SeatsUsed(const std::vector<LedgerRecord>& onOrder);

// The file of the ledger `file` (--ledger) or the default one, for
// messages: "the ledger" when there is none.
std::string LedgerName(const std::optional<std::string>& file);

// The order of `key` (read from the command line) in `ledger`. nullopt,
// with the message and `code` (kExitRefused: none is recorded), otherwise.
std::optional<OrderRecord> RecordedOrder(Ledger& ledger, const std::string& key,
                                         const std::optional<std::string>& file, std::ostream& err,
                                         int& code);

}  // namespace sysid::licence_tool
