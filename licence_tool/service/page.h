// The customers' page: GET / is a plain HTML form (no script, nothing
// loaded from elsewhere) where a customer pastes the request of the
// computer to be licensed (or one System Id) and the order key; POST /
// answers with the licence as a file to save, or the page again saying
// why there is none, what was typed kept. Every answer of the page sends a
// strict Content-Security-Policy, X-Frame-Options: DENY and
// Referrer-Policy: no-referrer; everything it shows again is HTML-escaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licence_tool/orders/activation.h"
#include "licence_tool/service/attempts.h"
#include "licence_tool/service/http_server.h"
#include "licence_tool/service/routes.h"

namespace sysid::licence_tool::service {

struct PageSettings {
  std::string title = "Licence activation";   // serve --page-title
  std::string licenceFileName = "licence.lic";  // serve --licence-file-name
  std::optional<std::string> salesContact;      // serve --sales-contact
};

// The order key and what was pasted in, the outcome out (orders/activation.h).
using Activation =
    std::function<ActivationOutcome(std::string_view orderKey, std::string_view pasted)>;

// The page's inline style sheet, and its hash as the Content-Security-Policy
// names it ('sha256-BASE64').
extern const std::string_view kPageCss;
extern const std::string_view kPageCssHash;
// The Content-Security-Policy of every answer of the page.
std::string PagePolicy();

// The longest field the form takes (a request is a few hundred bytes; an
// e-mail around it a few more).
inline constexpr std::size_t kMaxFormField = 32 * 1024;

// `text` with & < > " ' as character references.
std::string HtmlEscaped(std::string_view text);

// The fields of an application/x-www-form-urlencoded body: `+` a space,
// %XX a byte. nullopt with `problem` (a sentence without its stop, for the
// customer) for a % not followed by two hex digits, a field given twice or
// a field longer than `maxField` bytes (after decoding).
std::optional<std::map<std::string, std::string>> DecodeForm(std::string_view body,
                                                            std::size_t maxField,
                                                            std::string& problem);

// Why `name` cannot be the licence file's name (a sentence without its
// stop), or nullopt: an empty name, or one with a slash, a backslash, a
// quote, a control character or "..", is refused.
std::optional<std::string> LicenceFileNameProblem(std::string_view name);

// What the page shows again: the fields as typed, and a refusal (HTML,
// its outside text escaped already), when there is one.
struct PageView {
  std::string orderKey;
  std::string pasted;
  std::string refusalHtml;
};

// The page, whole.
std::string PageHtml(const PageSettings& settings, const PageView& view);

// The answer for a request refused before its body was read (413, 411),
// as a page when it was for the page's path; `response` otherwise.
Response PageRefusal(const PageSettings& settings, const Request& request, Response response);

// GET / and POST /, for anyone: failed attempts counted in `failures` (as
// "client ADDRESS", the API's count of the same client) at the times of
// `clock`.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
std::vector<Route> PageRoutes(
    PageSettings settings, Activation activate, FailureLimiter& failures,
    SteadyClock clock = [] { return std::chrono::steady_clock::now(); });

}  // namespace sysid::licence_tool::service
