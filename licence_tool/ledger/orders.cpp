// The ledger's orders, revocations and revocation lists (schema version 2).
#include <iterator>

#include "licence_tool/ledger/ledger_impl.h"

namespace sysid::licence_tool {

namespace {

constexpr const char* kOrderColumns =
    "key, created_at, issuer, product, licensee, seats, expires, updates_until, features, "
    "transfers_per_year, allow_name_only";

OrderRecord OrderOfRow(Ledger::Impl::Statement& row) {
  OrderRecord order;
  order.key = row.Text(0).value_or("");
  order.createdAt = row.Text(1).value_or("");
  order.issuer = row.Text(2);
  order.product = row.Text(3).value_or("");
  order.licensee = row.Text(4).value_or("");
  order.seats = row.Integer(5);
  order.expires = row.Text(6);
  order.updatesUntil = row.Text(7);
  order.features = SplitLines(row.Text(8).value_or(""));
  order.transfersPerYear = row.Integer(9);
  order.allowNameOnly = row.Integer(10) != 0;
  return order;
}

// The orders `where` picks (its parameter $1 `value`), in the order they
// were made; none in a ledger of version 1 (or an empty one).
std::optional<std::vector<OrderRecord>> OrdersWhere(Ledger::Impl& ledger, const char* where,
                                                    const std::optional<std::string>& value,
                                                    std::string& why) {
  std::vector<OrderRecord> orders;
  if (ledger.version < 2) return orders;
  Ledger::Impl::Statement statement(ledger, std::string("SELECT ") + kOrderColumns +
                                                " FROM orders " + where + " ORDER BY sequence");
  if (!statement || (value && !statement.Bind(1, value))) {
    why = ledger.Error();
    return std::nullopt;
  }
  db::Step step = db::Step::kDone;
  while ((step = statement.Step()) == db::Step::kRow) orders.push_back(OrderOfRow(statement));
  if (step != db::Step::kDone) {
    why = ledger.Error();
    return std::nullopt;
  }
  return orders;
}

}  // namespace

bool Ledger::AddOrder(const OrderRecord& order, std::string& why) {
  Impl::Statement statement(*impl_, std::string("INSERT INTO orders (") + kOrderColumns +
                                        ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)");
  const std::string features = Joined(order.features, '\n');
  const bool ok = statement && statement.Bind(1, order.key) && statement.Bind(2, order.createdAt) &&
                  statement.Bind(3, order.issuer) && statement.Bind(4, order.product) &&
                  statement.Bind(5, order.licensee) && statement.Bind(6, order.seats) &&
                  statement.Bind(7, order.expires) && statement.Bind(8, order.updatesUntil) &&
                  statement.Bind(9, features) && statement.Bind(10, order.transfersPerYear) &&
                  statement.Bind(11, std::int64_t{order.allowNameOnly ? 1 : 0});
  if (!ok) {
    why = impl_->Error();
    return false;
  }
  return statement.Run(why);
}

bool Ledger::FindOrder(const std::string& key, std::optional<OrderRecord>& found,
                       std::string& why) {
  std::optional<std::vector<OrderRecord>> orders = OrdersWhere(*impl_, "WHERE key = $1", key, why);
  if (!orders) return false;
  found.reset();
  if (!orders->empty()) found = std::move(orders->front());
  return true;
}

std::optional<std::vector<OrderRecord>> Ledger::Orders(std::string& why) {
  return OrdersWhere(*impl_, "", std::nullopt, why);
}

bool Ledger::Revoke(const RevocationRecord& revocation, std::string& why) {
  Impl::Statement statement(
      *impl_,
      "INSERT INTO revocations (number, revoked_at, reason, issuer) VALUES ($1, $2, $3, $4)");
  const bool ok = statement && statement.Bind(1, revocation.number) &&
                  statement.Bind(2, revocation.revokedAt) && statement.Bind(3, revocation.reason) &&
                  statement.Bind(4, revocation.issuer);
  if (!ok) {
    why = impl_->Error();
    return false;
  }
  return statement.Run(why);
}

std::optional<std::int64_t> Ledger::NextListSequence(std::string& why) {
  Impl::Statement statement(*impl_, "SELECT coalesce(max(sequence), 0) + 1 FROM revocation_lists");
  if (!statement) {
    why = impl_->Error();
    return std::nullopt;
  }
  const db::Step step = statement.Step();
  if (step != db::Step::kRow) {
    why = impl_->Error();
    return std::nullopt;
  }
  return statement.Integer(0);
}

bool Ledger::RecordList(const RevocationListRecord& list, std::string& why) {
  Impl::Statement statement(
      *impl_,
      "INSERT INTO revocation_lists (sequence, issued_at, key_id, list) VALUES ($1, $2, $3, $4)");
  const bool ok = statement && statement.Bind(1, list.sequence) &&
                  statement.Bind(2, list.issuedAt) && statement.Bind(3, list.keyId) &&
                  statement.Bind(4, list.text);
  if (!ok) {
    why = impl_->Error();
    return false;
  }
  return statement.Run(why);
}

bool Ledger::LastList(std::optional<RevocationListRecord>& found, std::string& why) {
  Impl::Statement statement(*impl_,
                            "SELECT sequence, issued_at, key_id, list FROM revocation_lists "
                            "ORDER BY sequence DESC LIMIT 1");
  if (!statement) {
    why = impl_->Error();
    return false;
  }
  found.reset();
  switch (statement.Step()) {
    case db::Step::kRow:
      found = RevocationListRecord{statement.Integer(0), statement.Text(1).value_or(""),
                                   statement.Text(2).value_or(""), statement.Text(3).value_or("")};
      return true;
    case db::Step::kDone:
      return true;
    default:
      why = impl_->Error();
      return false;
  }
}

}  // namespace sysid::licence_tool
