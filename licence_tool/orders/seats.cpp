// What the order commands, issue --order and transfer share: seats and
// the orders recorded.
#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/orders.h"
#include "sysid/id/text.h"
#include "sysid/licence/licence.h"

namespace sysid::licence_tool {

namespace {

bool AllAmong(const std::vector<std::string>& ids, const std::vector<std::string>& others) {
  for (const std::string& id : ids) {
    bool found = false;
    for (const std::string& other : others) found = found || licence::SameSystemId(id, other);
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool SameMachine(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return AllAmong(a, b) && AllAmong(b, a);
}

bool HoldsSeat(const LedgerRecord& licence) { return !licence.revocation && !licence.supersededBy; }

std::int64_t SeatsUsed(const std::vector<LedgerRecord>& onOrder) {
  std::int64_t used = 0;
  for (const LedgerRecord& licence : onOrder) used += HoldsSeat(licence) ? 1 : 0;
  return used;
}

std::string LedgerName(const std::optional<std::string>& file) {
  std::string why;
  const std::optional<std::string> named = file ? file : DefaultLedgerFile(why);
  return named ? "the ledger " + Quoted(*named) : std::string("the ledger");
}

std::optional<OrderRecord> RecordedOrder(Ledger& ledger, const std::string& key,
                                         const std::optional<std::string>& file, std::ostream& err,
                                         int& code) {
  std::string why;
  std::optional<OrderRecord> order;
  if (!ledger.FindOrder(key, order, why)) {
    err << "The ledger could not be read: " << why << ".\n";
    code = kExitNoInput;
    return std::nullopt;
  }
  if (!order) {
    code = Refuse(err, kExitRefused, "No order " + key + " is recorded in " + LedgerName(file));
  }
  return order;
}

}  // namespace sysid::licence_tool
