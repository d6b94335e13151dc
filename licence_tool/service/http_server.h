// HTTP for the licence service, on libmicrohttpd (chosen by measurement:
// docs/performance.md): one polling thread with epoll, so that idle and slow
// clients cost a little memory each, never a thread. This file knows HTTP
// and nothing of the routes: it takes a request whole (a bounded body),
// hands it to a handler, adds the headers every answer carries and tells
// the log when the answer is gone.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sysid/crypto/secret.h"

namespace sysid::licence_tool::service {

// The limits. A body beyond kMaxBodyBytes is answered 413 before it is
// read (by its Content-Length; one without is answered 411 before any of it
// is read, since the library cannot answer in the middle of one); a
// connection beyond kMaxConnections is closed as soon as it is accepted; a
// connection that sends nothing for the idle time-out, in the middle of a
// request or between two, is closed.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
inline constexpr unsigned kMaxConnections = 256;
inline constexpr unsigned kDefaultIdleSeconds = 30;
// How long a stop waits for the requests in flight.
inline constexpr std::chrono::seconds kDrainTime{10};

struct Request {
  std::string method;
  std::string path;    // without the query string, percent-decoded
  std::string client;  // the peer's address, without its port
  std::optional<std::string> authorization;
  std::optional<std::string> contentType;
  std::string body;
  // The query string's parameters in their order, percent-decoded (and +
  // as a space); a name without = has no value.
  std::vector<std::pair<std::string, std::optional<std::string>>> query;
  // The path's parameters, as the router matched them ({KEY} of
  // /v1/orders/{KEY}).
  std::map<std::string, std::string, std::less<>> parameters;
};

struct Response {
  int status = 200;
  std::string body;  // JSON unless a Content-Type is among `headers`
  std::vector<std::pair<std::string, std::string>> headers;
  std::string caller;  // the token's name for the log; empty for none
  // The path as the log shows it, when not the request's own (a secret
  // parameter shortened); empty for the request's.
  std::string loggedPath;
};

// An error as every route gives it: {"error": CODE, "message": TEXT}.
Response ErrorResponse(int status, std::string_view code, std::string_view message);

// An address to listen on: IPv4 a.b.c.d:PORT or IPv6 [ADDRESS]:PORT, given as
// numbers (no host names), PORT 0 to 65535 (0: the system picks one).
struct ListenAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};
// nullopt with `problem` (a sentence without its stop) when `text` is not one.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem);
// 127.0.0.1:8080, [::1]:8080.
std::string AddressText(const sockaddr* address, bool withPort);

struct TlsSettings {
  std::string certificatePem;
  SecretString keyPem;
};

struct ServerSettings {
  ListenAddress listen;
  std::optional<TlsSettings> tls;
  unsigned idleSeconds = kDefaultIdleSeconds;
  // Given the answer to a request refused before its body is read (411,
  // 413), the one to send: a route may answer in its own form. Empty: that
  // answer as it is.
  std::function<Response(const Request&, Response)> refused;
};

using Handler = std::function<Response(const Request&)>;
// Told once an answer is gone (or the connection ended first: status 0),
// with the time from the request's headers until then.
using Finished = std::function<void(const Request&, int status, const std::string& caller,
                                    std::chrono::steady_clock::duration took)>;

class HttpServer {
 public:
  // Listens and serves from a thread of its own. nullptr with `why` (a
  // sentence without its stop) when it could not.
  static std::unique_ptr<HttpServer> Start(ServerSettings settings, Handler handler,
                                           Finished finished, std::string& why);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // http://127.0.0.1:8080 or https://[::1]:8443, the port as bound.
  std::string Url() const;

  // Takes no new connections, waits up to `drain` for the requests in
  // flight (their answers say Connection: close), then closes every
  // connection. The number of requests that did not finish in time.
  unsigned Stop(std::chrono::steady_clock::duration drain);

 private:
  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sysid::licence_tool::service
