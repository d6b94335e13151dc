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

#include "licence_tool/cli/options.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/ledger/ledger.h"

namespace sysid::licence_tool {

// order add | show | list, given the arguments after "order".
int OrderCommand(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
                 std::ostream& err);

// issue --order KEY: the options given to issue.
int IssueOnOrder(const Options& options, const Clock& now, std::ostream& out, std::ostream& err);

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
