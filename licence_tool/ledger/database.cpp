// What both engines share: integers as text, and PostgreSQL's URLs.
#include "licence_tool/ledger/database.h"

#include "sysid/id/text.h"

namespace sysid::licence_tool::db {

bool Query::Bind(int at, std::int64_t value) {
  return Bind(at, std::optional<std::string>(DecimalText(static_cast<long long>(value))));
}

std::int64_t Query::Integer(int column) const {
  const std::optional<std::string> text = Text(column);
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  const bool negative = digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return 0;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

bool IsPostgresUrl(std::string_view ledger) {
  return ledger.starts_with("postgresql://") || ledger.starts_with("postgres://");
}

std::string RedactedUrl(std::string_view url) {
  // scheme://user:password@host/...: the password ends at the last '@'
  // before the path.
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return EscapedForTerminal(url);
  const std::size_t authority = start + 3;
  const std::size_t path = url.find_first_of("/?", authority);
  const std::string_view hostPart = url.substr(authority, path - authority);
  const std::size_t at = hostPart.rfind('@');
  std::string shown(url.substr(0, authority));
  if (at != std::string_view::npos) {
    const std::string_view user = hostPart.substr(0, at);
    const std::size_t colon = user.find(':');
    shown += user.substr(0, colon);
    if (colon != std::string_view::npos) shown += ":***";
    shown += hostPart.substr(at);
  } else {
    shown += hostPart;
  }
  // A password given as a parameter (?password=...) is hidden too.
  std::string rest(path == std::string_view::npos ? std::string_view() : url.substr(path));
  for (std::size_t key = rest.find("password="); key != std::string::npos;
       key = rest.find("password=", key + 1)) {
    if (key != 0 && rest[key - 1] != '?' && rest[key - 1] != '&') continue;
    const std::size_t value = key + 9;
    const std::size_t end = rest.find('&', value);
    rest.replace(value, (end == std::string::npos ? rest.size() : end) - value, "***");
  }
  return EscapedForTerminal(shown + rest);
}

}  // namespace sysid::licence_tool::db
