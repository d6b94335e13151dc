// A tiny server on libmicrohttpd for scripts/http-benchmark.sh: GET
// /healthz answers {"status":"ok"}, POST /body reads a body of 64 KiB at
// most and answers its size. Set up as the licence service is (one polling
// thread with epoll, an idle time-out, a bound on connections that refuses
// the ones beyond it), so that the figures are the library's with the
// service's limits. Usage: http_microhttpd IDLE-SECONDS; prints the port
// it listens on (127.0.0.1, chosen by the system), then serves until
// SIGTERM or SIGINT.
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr unsigned kMaxConnections = 256;
unsigned connections = 0;

struct Upload {
  std::size_t bytes = 0;
};

MHD_Result Answer(MHD_Connection* connection, unsigned status, const std::string& body) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", "application/json");
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result Handle(void*, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* data, size_t* size, void** state) {
  if (*state == nullptr) {
    auto* upload = new Upload;
    *state = upload;
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
    if (length != nullptr && std::strtoull(length, nullptr, 10) > kMaxBody) {
      return Answer(connection, 413, "{\"error\":\"body_too_large\"}");
    }
    return MHD_YES;
  }
  auto* upload = static_cast<Upload*>(*state);
  if (*size != 0) {
    upload->bytes += *size;
    *size = 0;
    // No response can be queued while a body is being received (0.9.75):
    // a chunked body past the limit can only be cut off.
    return upload->bytes > kMaxBody ? MHD_NO : MHD_YES;
  }
  if (std::strcmp(url, "/healthz") == 0 && std::strcmp(method, "GET") == 0) {
    return Answer(connection, 200, "{\"status\":\"ok\"}");
  }
  if (std::strcmp(url, "/body") == 0 && std::strcmp(method, "POST") == 0) {
    return Answer(connection, 200, "{\"bytes\":" + std::to_string(upload->bytes) + "}");
  }
  return Answer(connection, 404, "{\"error\":\"not_found\"}");
}

void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<Upload*>(*state);
  *state = nullptr;
}

MHD_Result Admit(void*, const sockaddr*, socklen_t) {
  return connections < kMaxConnections ? MHD_YES : MHD_NO;
}

void Counted(void*, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
  if (code == MHD_CONNECTION_NOTIFY_STARTED) ++connections;
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) --connections;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_microhttpd IDLE-SECONDS\n");
    return 64;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, Admit, nullptr, Handle,
      nullptr, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(std::atoi(argv[1])), MHD_OPTION_CONNECTION_LIMIT,
      kMaxConnections + 1, MHD_OPTION_NOTIFY_COMPLETED, Completed, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, Counted, nullptr, MHD_OPTION_END);
  if (daemon == nullptr) {
    std::fprintf(stderr, "http_microhttpd: could not start\n");
    return 1;
  }
  std::printf("%u\n", MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  MHD_stop_daemon(daemon);
  return 0;
}
