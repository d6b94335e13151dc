// What the ledger command lists, and the service's GET /v1/licences: the
// records asked for and their JSON, from one source.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/ledger/ledger.h"

namespace sysid::licence_tool {

// Which records are asked for: by number, part of the licensee (A-Z in
// either case) and one of the Ids (digits compared); each not given
// asks nothing of them.
struct LedgerFilter {
  std::optional<std::string> licence;
  std::optional<std::string> licensee;
  std::optional<std::string> id;  // a System Id (licence::SystemIdDigits)
};

bool Asked(const LedgerRecord& record, const LedgerFilter& filter);

// The records as one JSON array, each with its request and licence whole:
// what ledger --json prints.
nlohmann::ordered_json LedgerJson(const std::vector<LedgerRecord>& records);

}  // namespace sysid::licence_tool
