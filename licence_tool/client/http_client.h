// HTTP(S) requests to the licence service, for the tool as its client, on
// libcurl: one handle per request, bounded in time and in what it takes
// back, the server's certificate always verified, redirects never followed
// (a token goes to the server named and nowhere else).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sysid/crypto/secret.h"

namespace sysid::licence_tool::client {

// An answer larger than this is refused: nothing the service answers is
// near it (a licence is some kilobytes, a ledger of thousands of licences
// some hundred kilobytes).
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{2} << 20;
// Seconds to connect (TLS included), and for the whole request.
inline constexpr long kConnectSeconds = 10;
inline constexpr long kTotalSeconds = 60;

// The server: its URL as given (http:// or https://, no user name or
// password, no query), and the private CA file its certificate is
// checked against, else the system's.
struct Server {
  std::string url;  // without a trailing slash
  std::optional<std::string> caFile;
};

// The URL `given` as a server's, or nullopt with what is wrong in `problem`
// (a sentence without its stop, safe to print; never the URL's password).
std::optional<Server> ServerOf(std::string_view given, std::string& problem);

struct Request {
  std::string_view method;  // GET or POST
  std::string path;         // from /v1/..., its parts escaped (Escaped)
  std::string body;         // JSON, for a POST
  const SecretString* token = nullptr;  // sent as Authorization: Bearer
};

struct Answer {
  long status = 0;
  std::string contentType;
  std::string body;
  std::optional<std::string> retryAfter;
};

// Sends `request` to `server`: the answer, whatever its status; nullopt
// when none came, with a sentence in `failure` (without its stop, safe to
// print) naming the server's URL and what went wrong: not found, refused,
// timed out, a certificate that does not verify, an answer too large.
std::optional<Answer> Send(const Server& server, const Request& request, std::string& failure);

// `text` escaped for a path segment or a query value (%XX for all but
// A-Z a-z 0-9 - . _ ~).
std::string Escaped(std::string_view text);

}  // namespace sysid::licence_tool::client
