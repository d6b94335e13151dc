// The candidate libmicrohttpd was chosen over, for scripts/http-benchmark.sh
// only: the same tiny server (tests/bench/http_microhttpd.cpp) on
// cpp-httplib, set up as near to the service's limits as it allows: a body
// limit, read and keep-alive time-outs, no delay for small answers; it has
// no bound on connections.
// Usage: http_httplib IDLE-SECONDS; prints the port it listens on
// (127.0.0.1, chosen by the system), then serves until SIGTERM or SIGINT.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_httplib IDLE-SECONDS\n");
    return 64;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const int idle = std::atoi(argv[1]);
  httplib::Server server;
  server.set_payload_max_length(64 * 1024);
  // Without it, an answer's headers and body wait for the client's delayed
  // acknowledgement (some 40 ms).
  server.set_tcp_nodelay(true);
  server.set_read_timeout(idle);
  server.set_keep_alive_timeout(idle);
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"status\":\"ok\"}", "application/json");
  });
  server.Post("/body", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("{\"bytes\":" + std::to_string(request.body.size()) + "}",
                         "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "http_httplib: could not start\n");
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  std::thread serving([&server] { server.listen_after_bind(); });
  int signal = 0;
  sigwait(&stop, &signal);
  server.stop();
  serving.join();
  return 0;
}
