// serve: the licence service's command. It checks everything it is given
// before it listens (the address, the ledger, the tokens, the TLS files),
// then serves until SIGTERM or SIGINT, finishing the requests in flight.
#include <signal.h>

#include <cstdio>
#include <ctime>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/orders/activation.h"
#include "licence_tool/service/access_log.h"
#include "licence_tool/service/attempts.h"
#include "licence_tool/service/http_server.h"
#include "licence_tool/service/page.h"
#include "licence_tool/service/routes.h"
#include "licence_tool/service/service.h"
#include "licence_tool/service/tokens.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool::service {

namespace {

constexpr std::string_view kNotStarted = "; the service did not start.\n";

std::optional<unsigned> IdleSeconds(const Options& options, std::ostream& err) {
  const std::optional<std::string_view> text = options.One("--idle-timeout");
  if (!text) return kDefaultIdleSeconds;
  unsigned seconds = 0;
  bool ok = !text->empty() && text->size() <= 4;
  for (const char c : *text) {
    if (c < '0' || c > '9') ok = false;
    seconds = seconds * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok || seconds < 1 || seconds > 3600) {
    err << "--idle-timeout " << Quoted(*text) << " is not a number of seconds from 1 to 3600"
        << kNotStarted;
    return std::nullopt;
  }
  return seconds;
}

// The ledger the service reads: --ledger's, or the default one; made empty
// when there is none yet (its folder owner-only when it is the default), as
// issue would make it. nullopt, with the message and `code`, when it
// cannot be had or does not answer.
std::optional<std::string> ServiceLedger(const Options& options, std::ostream& err, int& code) {
  std::string why;
  if (!Ledger::Available(why)) {
    err << "No ledger: " << why << kNotStarted;
    code = kExitUnavailable;
    return std::nullopt;
  }
  std::optional<std::string> file = options.Text("--ledger");
  const bool named = file.has_value();
  if (!file) file = DefaultLedgerFile(why);
  if (!file) {
    err << "No ledger: " << why << kNotStarted;
    code = kExitUnavailable;
    return std::nullopt;
  }
  if (!Exists(*file)) {
    std::unique_ptr<Ledger> made = Ledger::Open(*file, Ledger::Mode::kWrite, !named, why);
    if (!made || !made->Commit(why)) {
      err << "The ledger " << Quoted(*file) << " could not be made: " << why << kNotStarted;
      code = kExitOutput;
      return std::nullopt;
    }
  }
  if (const std::optional<std::string> broken = LedgerFileCheck(*file)()) {
    err << *broken << kNotStarted;
    code = kExitNoInput;
    return std::nullopt;
  }
  return file;
}

// The certificate and the key of --tls-cert and --tls-key, both or neither.
// False, with the message and `code`, when they cannot be used.
bool ReadTls(const Options& options, std::optional<TlsSettings>& tls, std::ostream& err,
             int& code) {
  const std::optional<std::string_view> cert = options.One("--tls-cert");
  const std::optional<std::string_view> key = options.One("--tls-key");
  if (!cert && !key) return true;
  if (!cert || !key) {
    code = Usage(err, "--tls-cert and --tls-key go together: give both, or neither");
    return false;
  }
  code = kExitNoInput;
  const std::optional<std::string> certificate = ReadInput(*cert, "TLS certificate", err);
  if (!certificate) return false;
  unsigned mode = 0;
  std::optional<SecretString> keyPem = ReadSecretInput(*key, "TLS key", err, false, &mode);
  if (!keyPem) return false;
  code = kExitRefused;
  // As with the licence keys: a private key is its owner's alone.
  if ((mode & 077) != 0) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%04o", mode);
    err << "The TLS key " << Quoted(*key) << " may be read by others than its owner (mode "
        << shown << "): make it its owner's alone (chmod 600)" << kNotStarted;
    return false;
  }
  if (keyPem->view().find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos) {
    err << "The TLS key " << Quoted(*key) << " is encrypted: give the service an unencrypted "
        << "key, owner-only (openssl pkey -in KEY -out PLAIN)" << kNotStarted;
    return false;
  }
  if (certificate->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    err << "The TLS certificate " << Quoted(*cert) << " holds no PEM certificate" << kNotStarted;
    return false;
  }
  tls.emplace();
  tls->certificatePem = *certificate;
  tls->keyPem = std::move(*keyPem);
  return true;
}

// The page's texts and the licence file's name, checked. nullopt, with the
// message and `code`, for one that cannot be used.
std::optional<PageSettings> PageSettingsOf(const Options& options, std::ostream& err,
                                           int& code) {
  PageSettings page;
  code = kExitRefused;
  if (const auto name = options.One("--licence-file-name")) {
    if (const auto problem = LicenceFileNameProblem(*name)) {
      err << *problem << " (" << Quoted(*name) << ")" << kNotStarted;
      return std::nullopt;
    }
    page.licenceFileName = *name;
  }
  if (const auto title = options.One("--page-title")) page.title = *title;
  if (const auto contact = options.One("--sales-contact")) page.salesContact = std::string(*contact);
  for (const std::string* text : {&page.title, page.salesContact ? &*page.salesContact : nullptr}) {
    if (text == nullptr) continue;
    if (TrimSpace(*text).empty() || text->find_first_of("\r\n") != std::string::npos) {
      err << "--page-title and --sales-contact are each one line of text" << kNotStarted;
      return std::nullopt;
    }
  }
  code = kExitOk;
  return page;
}

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return DecimalText(static_cast<long long>(n)) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

int ServeCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  (void)out;
  Options options;
  std::string problem;
  constexpr std::string_view single[] = {
      "--listen",       "--ledger",           "--tokens",        "--tls-cert",
      "--tls-key",      "--idle-timeout",     "--key",           "--passphrase-file",
      "--page-title",   "--licence-file-name", "--sales-contact"};
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  // (Not shown: a token given here by mistake would end up in the log.)
  if (!options.plain.empty()) return Usage(err, "serve takes its options only, no other words");
  if (const auto missing = Missing(options, {"--listen"})) return Usage(err, *missing);
  ServerSettings settings;
  if (auto listen = ParseListenAddress(*options.One("--listen"), problem)) {
    settings.listen = *listen;
  } else {
    return Usage(err, Quoted(*options.One("--listen")) + ": " + problem);
  }
  const std::optional<unsigned> idle = IdleSeconds(options, err);
  if (!idle) return kExitUsage;
  settings.idleSeconds = *idle;
  int code = kExitOk;
  Tokens tokens;
  if (const auto file = options.One("--tokens")) {
    std::optional<std::vector<TokenEntry>> entries = ReadTokensFile(*file, err, code);
    if (!entries) {
      err << "The service did not start.\n";
      return code;
    }
    tokens = Tokens(std::move(*entries));
  }
  if (!ReadTls(options, settings.tls, err, code)) return code;
  std::optional<PageSettings> page = PageSettingsOf(options, err, code);
  if (!page) return code;
  // The key that signs the page's licences: without it there is no page.
  std::optional<signature::PrivateKey> key;
  if (options.One("--key")) {
    key = SigningKey(options, err, code);
    if (!key) {
      err << "The service did not start.\n";
      return code;
    }
  } else if (options.One("--passphrase-file")) {
    return Usage(err, "--passphrase-file needs --key");
  }
  // Last: a ledger that is not there yet is made.
  const std::optional<std::string> ledger = ServiceLedger(options, err, code);
  if (!ledger) return code;

  // SIGTERM and SIGINT are waited for here, the server's thread made with
  // them blocked; a client gone before its answer is no signal.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  signal(SIGPIPE, SIG_IGN);

  AccessLog log(err);
  std::vector<Route> routes =
      ServiceRoutes(LedgerFileCheck(*ledger),
                    [&log, &ledger](const std::optional<std::string>& why) {
                      // (Ledger's reasons quote what they name, made safe to print.)
                      log.Event(why ? "the ledger does not answer: " + EscapedForTerminal(*why)
                                    : "the ledger " + Quoted(*ledger) + " answers again");
                    });
  // The customers' page, at /.
  Attempts attempts;
  const ActivationSettings activation{*ledger, key ? &*key : nullptr, DefaultIssuer()};
  if (key) {
    for (Route& route : PageRoutes(
             *page,
             [&activation](std::string_view orderKey, std::string_view pasted) {
               return Activate(activation, orderKey, pasted, [] {
                 return static_cast<std::int64_t>(std::time(nullptr));
               });
             },
             attempts)) {
      routes.push_back(std::move(route));
    }
    settings.refused = [page = *page](const Request& request, Response response) {
      return PageRefusal(page, request, std::move(response));
    };
  }
  const Router router(std::move(routes), tokens);
  std::string why;
  std::unique_ptr<HttpServer> server = HttpServer::Start(
      std::move(settings), [&router](const Request& request) { return router.Answer(request); },
      [&log](const Request& request, int status, const std::string& caller,
             std::chrono::steady_clock::duration took) {
        log.Request({WallClock::now(), request.client, request.method, request.path, status,
                     std::chrono::duration<double, std::milli>(took).count(), caller});
      },
      why);
  if (!server) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    err << "The service could not listen: " << why << kNotStarted;
    return kExitUnavailable;
  }
  log.Event("listening on " + server->Url());
  log.Event("ledger " + Quoted(*ledger) + ", " + Count(tokens.size(), "token", "tokens") +
            ", at most " + Count(kMaxConnections, "connection", "connections") +
            ", idle time-out " + DecimalText(static_cast<long long>(*idle)) + " s");
  if (!key) log.Event("no --key: the customers' page at / is not served");
  if (tokens.size() == 0) {
    log.Event("no tokens (--tokens FILE): the routes that need one answer 401");
  }
  int signal = 0;
  while (sigwait(&stop, &signal) != 0) {
  }
  log.Event(std::string("stopping (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
            "): no new connections, finishing the requests in flight");
  const unsigned left = server->Stop(kDrainTime);
  log.Event(left == 0 ? std::string("stopped")
                      : "stopped; " + Count(left, "request", "requests") +
                            " did not finish in time and were cut off");
  return kExitOk;
}

}  // namespace sysid::licence_tool::service
