#include "licence_tool/issuing/requests.h"

#include <iostream>
#include <iterator>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/tool.h"
#include "sysid/machine/reading.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {
namespace {

// Standard input, up to one byte past the longest request.
std::optional<std::string> ReadStandardInput(std::ostream& err) {
  std::string text;
  char buffer[4096];
  while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
    if (text.size() > request::kMaxRequestSize) return text;
  }
  if (std::cin.bad()) {
    err << "The request could not be read from standard input.\n";
    return std::nullopt;
  }
  return text;
}

bool Among(const std::vector<std::string>& ids, std::string_view id) {
  for (const std::string& other : ids) {
    if (SameSystemId(other, id)) return true;
  }
  return false;
}

// The System Id of `address` (empty: an adapter without one, or the
// computer name alone) with `computer`, both UTF-8 as a request gives them.
std::string ComposedAgain(std::string_view address, std::string_view computer) {
  const std::u16string wideAddress = FromUtf8(address);
  const std::u16string name = FromUtf8(computer);
  std::u16string id(SystemIdRoom(wideAddress, name), u'\0');
  id.resize(ComposeSystemIdInto(wideAddress, name, id.data()));
  return ToUtf8(id);
}

// Whether every Id of the request is the one its address and the computer
// name give: one changed after systemid wrote it (by hand, or on its way)
// would give a licence that holds nowhere. Says which when one is not.
bool IdsFitTheirAddresses(const request::Request& request, std::ostream& err) {
  constexpr std::string_view kChanged =
      ": the request was changed after systemid wrote it. Ask the customer for a new request, "
      "or give the System Ids with --id";
  for (const request::Adapter& adapter : request.adapters) {
    const std::string id = ComposedAgain(adapter.address, request.computer);
    if (SameSystemId(id, adapter.systemId)) continue;
    Refuse(err, kExitRefused,
           "The request's Adapter " + DecimalText(static_cast<long long>(adapter.entry)) + " gives the System Id " +
               Quoted(adapter.systemId) + ", but its address " + Quoted(adapter.address) +
               " and the computer name " + Quoted(request.computer) + " give " + Quoted(id) +
               std::string(kChanged));
    return false;
  }
  if (!SameSystemId(ComposedAgain({}, request.computer), request.nameOnly)) {
    Refuse(err, kExitRefused,
           "The request's Name-Only System Id " + Quoted(request.nameOnly) +
               " is not the one the computer name " + Quoted(request.computer) + " gives" +
               std::string(kChanged));
    return false;
  }
  return true;
}

}  // namespace

std::string RequestRefusal(std::string_view name, std::string_view why) {
  return "The request " + Quoted(name) + " is not one systemid --request makes: " +
         EscapedForTerminal(why) + ".\n";
}

std::optional<request::Request> ReadRequest(std::string_view name, std::ostream& err, int& code) {
  code = kExitNoInput;
  const std::optional<std::string> text =
      name == "-" ? ReadStandardInput(err)
                  : ReadInput(name, "request", err, request::kMaxRequestSize);
  if (!text) return std::nullopt;
  std::string why;
  std::optional<request::Request> read = request::Read(*text, why);
  if (!read) {
    err << RequestRefusal(name, why);
    code = kExitRefused;
    return std::nullopt;
  }
  code = kExitOk;
  return read;
}

namespace {

// Warns of each typed Id that is the request's System Id of the computer
// name alone, or has too few digits for an adapter's.
void WarnOfNameOnlyIds(const std::vector<std::string>& typed, const request::Request* request,
                       std::ostream& err) {
  for (const std::string& id : typed) {
    const std::optional<std::string> digits = SystemIdDigits(TrimSpace(id));
    if (!digits) continue;  // refused later, with the option that gave it
    if (request != nullptr && SameSystemId(id, request->nameOnly)) {
      err << "Warning: --id " << Quoted(id) << " is the request's System Id of the computer "
          << "name alone, which any computer given that name has: the licence holds "
          << "through it only where the program allows the name alone.\n";
    } else if (digits->size() < kFewestAdapterIdDigits) {
      err << "Warning: --id " << Quoted(id) << " has too few digits for an adapter's System "
          << "Id: it is the System Id of a computer name alone, which any computer given "
          << "that name has.\n";
    }
  }
}

// Adds to `ids` each adapter Id of `request` not among them, and its
// name-only Id too with `allowNameOnly`. False, with the message, when the
// request's Ids do not fit their addresses.
bool AddRequestIds(const request::Request& request, bool allowNameOnly,
                   std::vector<std::string>& ids, std::ostream& err) {
  if (!IdsFitTheirAddresses(request, err)) return false;
  for (const request::Adapter& adapter : request.adapters) {
    if (adapter.address.empty() && !allowNameOnly) {
      // Its Id is the computer name's alone, which any computer given
      // that name has.
      err << "Note: the request's Adapter " << adapter.entry << " has no address: its System "
          << "Id is the computer name's alone, issued only with --allow-name-only.\n";
      continue;
    }
    if (!Among(ids, adapter.systemId)) ids.push_back(adapter.systemId);
  }
  if (allowNameOnly && !Among(ids, request.nameOnly)) ids.push_back(request.nameOnly);
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> IdsToIssue(const std::vector<std::string>& typed,
                                                   const request::Request* request,
                                                   bool allowNameOnly, std::ostream& err,
                                                   int& code) {
  code = kExitRefused;
  std::vector<std::string> ids = typed;
  if (!allowNameOnly) WarnOfNameOnlyIds(typed, request, err);
  if (request != nullptr && !AddRequestIds(*request, allowNameOnly, ids, err)) return std::nullopt;
  if (ids.empty()) {
    err << "The request names no network adapter; --allow-name-only issues the licence for "
        << "the computer name alone.\n";
    return std::nullopt;
  }
  code = kExitOk;
  return ids;
}

}  // namespace sysid::licence_tool
