#include "licence_tool/service/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include <nlohmann/json.hpp>

namespace sysid::licence_tool::service {

// One JSON library for the whole tool: nlohmann/json, which writes the
// tool's JSON output already (the sysid_json target), reads request bodies
// too (routes.cpp).
Response ErrorResponse(int status, std::string_view code, std::string_view message) {
  nlohmann::ordered_json body;
  body["error"] = code;
  body["message"] = message;
  Response response;
  response.status = status;
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

namespace {

std::optional<unsigned> PortOf(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem) {
  problem = "--listen wants ADDRESS:PORT, the address as numbers: 127.0.0.1:8080, "
            "0.0.0.0:8080, [::1]:8080 or [::]:8080 (port 0: any free port)";
  ListenAddress listen;
  std::string host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
    auto* six = reinterpret_cast<sockaddr_in6*>(&listen.address);
    six->sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, host.c_str(), &six->sin6_addr) != 1) return std::nullopt;
    listen.length = sizeof(sockaddr_in6);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    auto* four = reinterpret_cast<sockaddr_in*>(&listen.address);
    four->sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &four->sin_addr) != 1) return std::nullopt;
    listen.length = sizeof(sockaddr_in);
  }
  const std::optional<unsigned> number = PortOf(port);
  if (!number) return std::nullopt;
  if (listen.address.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&listen.address)->sin6_port =
        htons(static_cast<std::uint16_t>(*number));
  } else {
    reinterpret_cast<sockaddr_in*>(&listen.address)->sin_port =
        htons(static_cast<std::uint16_t>(*number));
  }
  problem.clear();
  return listen;
}

std::string AddressText(const sockaddr* address, bool withPort) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address == nullptr) return "-";
  if (address->sa_family == AF_INET6) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text);
    if (!withPort) return text;
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(six->sin6_port));
  }
  if (address->sa_family == AF_INET) {
    const auto* four = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &four->sin_addr, text, sizeof text);
    if (!withPort) return text;
    return std::string(text) + ":" + std::to_string(ntohs(four->sin_port));
  }
  return "-";
}

namespace {

// One request, from its headers until its answer is gone.
struct Exchange {
  Request request;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int status = 0;
  std::string caller;
  std::string loggedPath;  // empty: the request's path
};

// Adds one parameter of the query string (which the library has split
// and percent-decoded) to the request.
MHD_Result AddQueryParameter(void* request, MHD_ValueKind, const char* name, const char* value) {
  static_cast<Request*>(request)->query.emplace_back(
      name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
  return MHD_YES;
}

std::optional<std::string> HeaderOf(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Whether a Content-Length is larger than `limit` (MHD has refused one that
// is not a number before the handler sees it).
bool LongerThan(const std::optional<std::string>& length, std::size_t limit) {
  if (!length) return false;
  std::size_t value = 0;
  for (const char c : *length) {
    if (c < '0' || c > '9') continue;
    if (value > (limit + 9) / 10) return true;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value > limit;
}

}  // namespace

struct HttpServer::Impl {
  ServerSettings settings;
  Handler handler;
  Finished finished;
  MHD_Daemon* daemon = nullptr;
  sockaddr_storage bound{};
  // The library's messages while it starts, to say why it did not.
  std::string startMessages;
  std::atomic<bool> starting{true};
  std::atomic<bool> stopping{false};
  std::atomic<unsigned> inFlight{0};
  unsigned connections = 0;  // the polling thread's alone

  // Queues `response` for `exchange`, with the headers every answer has.
  MHD_Result Answer(MHD_Connection* connection, Exchange& exchange, Response response) {
    MHD_Response* answer = MHD_create_response_from_buffer(
        response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
    if (answer == nullptr) return MHD_NO;
    bool typed = false;
    for (const auto& [name, value] : response.headers) {
      MHD_add_response_header(answer, name.c_str(), value.c_str());
      if (strcasecmp(name.c_str(), "Content-Type") == 0) typed = true;
    }
    if (!typed) MHD_add_response_header(answer, "Content-Type", "application/json");
    MHD_add_response_header(answer, "Cache-Control", "no-store");
    MHD_add_response_header(answer, "X-Content-Type-Options", "nosniff");
    if (stopping) MHD_add_response_header(answer, "Connection", "close");
    exchange.status = response.status;
    exchange.caller = std::move(response.caller);
    exchange.loggedPath = std::move(response.loggedPath);
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(response.status), answer);
    MHD_destroy_response(answer);
    return queued;
  }

  // The first call of a request: its state, and an answer at once when its
  // body is refused unread.
  MHD_Result Begin(MHD_Connection* connection, const char* url, const char* method,
                   void** state) {
    auto* exchange = new (std::nothrow) Exchange;
    if (exchange == nullptr) return MHD_NO;
    *state = exchange;
    ++inFlight;
    exchange->request.method = method;
    exchange->request.path = url;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    exchange->request.client = AddressText(info != nullptr ? info->client_addr : nullptr, false);
    std::optional<Response> refusal;
    if (HeaderOf(connection, "Transfer-Encoding")) {
      refusal = ErrorResponse(411, "length_required",
                              "A request body needs a Content-Length; a body sent without "
                              "one (chunked) is not taken");
    } else if (LongerThan(HeaderOf(connection, "Content-Length"), kMaxBodyBytes)) {
      refusal = ErrorResponse(413, "body_too_large",
                              "The request body is larger than 64 KiB, the most taken; it "
                              "was not read");
    }
    if (!refusal) return MHD_YES;
    if (settings.refused) {
      try {
        refusal = settings.refused(exchange->request, std::move(*refusal));
      } catch (...) {
        // (Short of memory: the library's own refusal is the answer.)
        return MHD_NO;
      }
    }
    return Answer(connection, *exchange, std::move(*refusal));
  }

  MHD_Result Handle(MHD_Connection* connection, const char* url, const char* method,
                    const char* data, size_t* size, void** state) {
    if (*state == nullptr) return Begin(connection, url, method, state);
    auto& exchange = *static_cast<Exchange*>(*state);
    if (*size != 0) {
      // Its Content-Length bounds it already; this is the second fence.
      if (exchange.request.body.size() + *size > kMaxBodyBytes) return MHD_NO;
      try {
        exchange.request.body.append(data, *size);
      } catch (const std::bad_alloc&) {
        return MHD_NO;
      }
      *size = 0;
      return MHD_YES;
    }
    Response response;
    try {
      exchange.request.authorization = HeaderOf(connection, "Authorization");
      exchange.request.contentType = HeaderOf(connection, "Content-Type");
      MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &AddQueryParameter,
                                &exchange.request);
      response = handler(exchange.request);
    } catch (...) {
      response = ErrorResponse(500, "internal_error",
                               "The service could not answer (it ran short of memory, or "
                               "failed); try again");
    }
    return Answer(connection, exchange, std::move(response));
  }

  void Completed(void** state) {
    auto* exchange = static_cast<Exchange*>(*state);
    if (exchange == nullptr) return;
    *state = nullptr;
    if (!exchange->loggedPath.empty()) exchange->request.path = std::move(exchange->loggedPath);
    try {
      finished(exchange->request, exchange->status, exchange->caller,
               std::chrono::steady_clock::now() - exchange->start);
    } catch (...) {
      // The log could not be written; the request is done all the same.
    }
    delete exchange;
    --inFlight;
  }

  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* data, size_t* size,
                              void** state) {
    return static_cast<Impl*>(self)->Handle(connection, url, method, data, size, state);
  }
  static void OnCompleted(void* self, MHD_Connection*, void** state,
                          MHD_RequestTerminationCode) {
    static_cast<Impl*>(self)->Completed(state);
  }
  // Beyond the bound a connection is closed at once: never queued.
  static MHD_Result OnAccept(void* self, const sockaddr*, socklen_t) {
    return static_cast<Impl*>(self)->connections < kMaxConnections ? MHD_YES : MHD_NO;
  }
  static void OnConnection(void* self, MHD_Connection*, void**,
                           MHD_ConnectionNotificationCode code) {
    auto* impl = static_cast<Impl*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) ++impl->connections;
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) --impl->connections;
  }
  // The library's own messages are kept while it starts only: later ones
  // could carry what a client sent.
  static void OnMessage(void* self, const char* format, va_list arguments) {
    auto* impl = static_cast<Impl*>(self);
    if (!impl->starting) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!impl->startMessages.empty()) impl->startMessages += "; ";
    impl->startMessages += line;
  }
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  if (impl_->daemon != nullptr) MHD_stop_daemon(impl_->daemon);
}

namespace {

// A listening socket bound to `listen`; -1 with `why`.
int Listen(const ListenAddress& listen, std::string& why) {
  const auto* address = reinterpret_cast<const sockaddr*>(&listen.address);
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    why = "no socket could be made (" + std::string(std::strerror(errno)) + ")";
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, address, listen.length) != 0 || ::listen(fd, 128) != 0) {
    why = AddressText(address, true) + " cannot be listened on (" + std::strerror(errno) + ")";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<HttpServer> HttpServer::Start(ServerSettings settings, Handler handler,
                                              Finished finished, std::string& why) {
  auto impl = std::make_unique<Impl>();
  impl->settings = std::move(settings);
  impl->handler = std::move(handler);
  impl->finished = std::move(finished);
  ServerSettings& own = impl->settings;
  if (own.tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    why = "this build of libmicrohttpd has no TLS: serve plain HTTP behind a reverse proxy "
          "that holds the certificate";
    return nullptr;
  }
  const int fd = Listen(own.listen, why);
  if (fd < 0) return nullptr;
  socklen_t length = sizeof impl->bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&impl->bound), &length);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                   MHD_USE_ERROR_LOG;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, own.idleSeconds, nullptr},
      // One above the bound, so that the library's own limit (which stops
      // accepting, leaving clients waiting) is never reached: OnAccept
      // refuses first.
      {MHD_OPTION_CONNECTION_LIMIT, kMaxConnections + 1, nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::OnCompleted), impl.get()},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::OnConnection),
       impl.get()},
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Impl::OnMessage), impl.get()},
  };
  if (own.tls) {
    flags |= MHD_USE_TLS;
    // The key as a C string for the library, in wiped memory.
    own.tls->keyPem.PushBack('\0');
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0,
                       const_cast<char*>(own.tls->certificatePem.c_str())});
    options.push_back(
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(own.tls->keyPem.view().data())});
    options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0,
                       const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  impl->daemon = MHD_start_daemon(flags, 0, &Impl::OnAccept, impl.get(), &Impl::OnRequest,
                                  impl.get(), MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  impl->starting = false;
  if (impl->daemon == nullptr) {
    why = "the HTTP server could not start" +
          (impl->startMessages.empty() ? std::string()
                                       : " (libmicrohttpd: " + impl->startMessages + ")");
    // The library closes the socket on some of its ways out, not all.
    if (fcntl(fd, F_GETFD) != -1) close(fd);
    return nullptr;
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::string HttpServer::Url() const {
  return std::string(impl_->settings.tls ? "https://" : "http://") +
         AddressText(reinterpret_cast<const sockaddr*>(&impl_->bound), true);
}

unsigned HttpServer::Stop(std::chrono::steady_clock::duration drain) {
  if (impl_->daemon == nullptr) return 0;
  impl_->stopping = true;
  const MHD_socket listening = MHD_quiesce_daemon(impl_->daemon);
  if (listening != MHD_INVALID_SOCKET) close(listening);
  const auto until = std::chrono::steady_clock::now() + drain;
  while (impl_->inFlight > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const unsigned left = impl_->inFlight;
  MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
  return left;
}

}  // namespace sysid::licence_tool::service
