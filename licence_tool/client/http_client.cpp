#include "licence_tool/client/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <new>

#include "licence_tool/cli/files.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool::client {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::bad_alloc();
  });
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// A part of `url`, or nullopt when it has none.
std::optional<std::string> PartOf(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

// What takes the answer: bounded, so that a server cannot fill the memory.
struct Sink {
  std::string body;
  bool tooLarge = false;
};

std::size_t Take(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (bytes > kMaxAnswerBytes - sink.body.size()) {
    sink.tooLarge = true;
    return 0;  // curl stops with CURLE_WRITE_ERROR
  }
  try {
    sink.body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    sink.tooLarge = true;
    return 0;
  }
  return bytes;
}

std::size_t TakeHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& retryAfter = *static_cast<std::optional<std::string>*>(user);
  std::string_view line(data, size * count);
  constexpr std::string_view kName = "retry-after:";
  if (line.size() > kName.size()) {
    std::string lower(line.substr(0, kName.size()));
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == kName) retryAfter = std::string(TrimSpace(line.substr(kName.size())));
  }
  return size * count;
}

// The headers, wiped before they go: one of them holds the token.
struct Headers {
  curl_slist* list = nullptr;
  ~Headers() {
    for (curl_slist* item = list; item != nullptr; item = item->next) {
      std::string_view data(item->data);
      Wipe(item->data, data.size());
    }
    curl_slist_free_all(list);
  }
  void Add(const char* line) {
    curl_slist* more = curl_slist_append(list, line);
    if (more == nullptr) throw std::bad_alloc();
    list = more;
  }
};

// What went wrong, as a sentence about the server at `url`.
std::string FailureOf(CURLcode code, const std::string& url, const char* detail,
                      const Server& server) {
  const std::string at = "The licence server " + EscapedForTerminal(url);
  const std::string more = detail[0] != '\0' ? " (" + EscapedForTerminal(detail) + ")" : "";
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return at + " could not be found: its host name does not resolve" + more;
    case CURLE_COULDNT_CONNECT:
      return at + " does not answer: nothing listens there, or the network is down" + more;
    case CURLE_OPERATION_TIMEDOUT:
      return at + " did not answer in time" + more;
    case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
    case CURLE_SSL_CACERT:
#endif
      return at + "'s certificate could not be verified" + more +
             (server.caFile ? ": is it signed by the CA of --server-ca?"
                            : ": for a CA of your own give its certificate with --server-ca FILE");
    case CURLE_SSL_CACERT_BADFILE:
      return "The CA file of --server-ca could not be used" + more;
    case CURLE_SSL_CONNECT_ERROR:
      return "The TLS connection to " + at.substr(4) + " failed" + more;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return at + " closed the connection without an answer" + more;
    default:
      return at + " could not be reached" + more;
  }
}

}  // namespace

std::string Escaped(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

std::optional<Server> ServerOf(std::string_view given, std::string& problem) {
  GlobalInit();
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) throw std::bad_alloc();
  const std::string text(given);
  if (text.find_first_of(" \t\r\n") != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    problem = "The server " + Quoted(given) +
              " is not a URL: give http://HOST:PORT or https://HOST:PORT";
    return std::nullopt;
  }
  if (PartOf(url.get(), CURLUPART_USER) || PartOf(url.get(), CURLUPART_PASSWORD)) {
    // The URL is not shown: it holds a password, perhaps.
    problem = "The server's URL holds a user name or a password: give it without them (the "
              "token comes from --token-file)";
    return std::nullopt;
  }
  const std::string scheme = PartOf(url.get(), CURLUPART_SCHEME).value_or("");
  if (scheme != "http" && scheme != "https") {
    problem = "The server " + Quoted(given) + " is not an http:// or https:// URL";
    return std::nullopt;
  }
  if (PartOf(url.get(), CURLUPART_QUERY) || PartOf(url.get(), CURLUPART_FRAGMENT)) {
    problem = "The server " + Quoted(given) + " has a query or a fragment: give the URL without";
    return std::nullopt;
  }
  std::string path = PartOf(url.get(), CURLUPART_PATH).value_or("/");
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::optional<std::string> port = PartOf(url.get(), CURLUPART_PORT);
  std::string host = PartOf(url.get(), CURLUPART_HOST).value_or("");
  Server server;
  server.url = scheme + "://" + host + (port ? ":" + *port : "") + path;
  return server;
}

std::optional<Answer> Send(const Server& server, const Request& request, std::string& failure) {
  GlobalInit();
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw std::bad_alloc();
  CURL* const h = easy.get();
  const std::string url = server.url + request.path;
  char detail[CURL_ERROR_SIZE] = {};
  Sink sink;
  Answer answer;
  Headers headers;
  headers.Add("Accept: application/json");
  if (request.method == "POST") headers.Add("Content-Type: application/json");
  // curl adds "Expect: 100-continue" to larger bodies, which the service
  // need not answer.
  headers.Add("Expect:");
  if (request.token != nullptr) {
    SecretString line;
    constexpr std::string_view kBearer = "Authorization: Bearer ";
    line.Reserve(kBearer.size() + request.token->size() + 1);
    line.Append(kBearer);
    line.Append(request.token->view());
    line.PushBack('\0');
    headers.Add(line.view().data());
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTotalSeconds);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (server.caFile) curl_easy_setopt(h, CURLOPT_CAINFO, server.caFile->c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Take);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, TakeHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.retryAfter);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "systemid-licence");
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  const CURLcode code = curl_easy_perform(h);
  if (sink.tooLarge) {
    failure = "The licence server " + EscapedForTerminal(server.url) +
              " sent an answer larger than 2 MiB, which is not one of the service's: it was "
              "refused";
    return std::nullopt;
  }
  if (code != CURLE_OK) {
    failure = FailureOf(code, server.url, detail, server);
    return std::nullopt;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    answer.contentType = type;
  }
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace sysid::licence_tool::client
