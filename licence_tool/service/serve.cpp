// serve: the licence service's command. It checks everything it is given
// before it listens (the address, the ledger, the tokens, the TLS files),
// then serves until SIGTERM or SIGINT, finishing the requests in flight.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/issuing/issuing.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/orders/activation.h"
#include "licence_tool/service/access_log.h"
#include "licence_tool/service/api.h"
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

// The signing key of --key, opened with the passphrase of --passphrase-file
// or, without one, of the systemd credential "passphrase"
// ($CREDENTIALS_DIRECTORY/passphrase) when there is one; never asked for.
// True with no key when --key is not given; false, with the message and
// `code`, when it cannot be used.
bool ReadSigningKey(const Options& options, std::shared_ptr<const signature::PrivateKey>& key,
                    std::ostream& err, int& code) {
  const std::optional<std::string_view> file = options.One("--key");
  std::optional<std::string> passphrase = options.Text("--passphrase-file");
  if (!file) {
    if (passphrase) code = Usage(err, "--passphrase-file goes with --key");
    return !passphrase;
  }
  if (!passphrase) {
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    if (credentials != nullptr && *credentials != '\0') {
      const std::string credential = std::string(credentials) + "/passphrase";
      if (Exists(credential)) passphrase = credential;
    }
  }
  std::optional<signature::PrivateKey> loaded =
      LoadPrivateKey(*file, passphrase, err, code,
                     KeyLoading{.unattended = true,
                                .passphraseOption =
                                    "--passphrase-file (or the systemd credential passphrase)"});
  if (!loaded) {
    err << "The service did not start.\n";
    return false;
  }
  key = std::make_shared<const signature::PrivateKey>(std::move(*loaded));
  return true;
}

// --activation-failures N/SECONDS: the failed activations allowed per client
// and per order key in a window; the defaults without it.
bool FailureLimitsOf(const Options& options, ApiSettings& api, std::ostream& err) {
  const std::optional<std::string_view> text = options.One("--activation-failures");
  if (!text) return true;
  const std::size_t slash = text->find('/');
  const auto number = [](std::string_view digits, unsigned most) -> std::optional<unsigned> {
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    unsigned n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n < 1 || n > most) return std::nullopt;
    return n;
  };
  const std::optional<unsigned> most =
      slash == std::string_view::npos ? std::nullopt : number(text->substr(0, slash), 100000);
  const std::optional<unsigned> seconds =
      slash == std::string_view::npos ? std::nullopt : number(text->substr(slash + 1), 86400);
  if (!most || !seconds) {
    err << "--activation-failures " << Quoted(*text) << " is not N/SECONDS (failures 1 to "
        << "100000 in 1 to 86400 seconds, as 10/600)" << kNotStarted;
    return false;
  }
  api.maxFailures = *most;
  api.failureWindow = std::chrono::seconds(*seconds);
  return true;
}

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return DecimalText(static_cast<long long>(n)) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

int ServeCommand(std::span<const std::string_view> args, const std::function<std::int64_t()>& now,
                 std::ostream& out, std::ostream& err) {
  (void)out;
  Options options;
  std::string problem;
  constexpr std::string_view single[] = {
      "--listen",       "--ledger",            "--tokens",          "--tls-cert",
      "--tls-key",      "--idle-timeout",      "--key",             "--passphrase-file",
      "--activation-failures", "--page-title", "--licence-file-name", "--sales-contact"};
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
  ApiSettings api;
  api.now = now;
  if (!FailureLimitsOf(options, api, err)) return kExitUsage;
  if (!ReadTls(options, settings.tls, err, code)) return code;
  std::optional<PageSettings> page = PageSettingsOf(options, err, code);
  if (!page) return code;
  if (!ReadSigningKey(options, api.key, err, code)) return code;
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
  api.ledger = *ledger;
  api.event = [&log](const std::string& event) { log.Event(event); };
  std::vector<Route> routes =
      ServiceRoutes(LedgerFileCheck(*ledger),
                    [&log, &ledger](const std::optional<std::string>& why) {
                      // (Ledger's reasons quote what they name, made safe to print.)
                      log.Event(why ? "the ledger does not answer: " + EscapedForTerminal(*why)
                                    : "the ledger " + Quoted(*ledger) + " answers again");
                    });
  // One count of failures for the API's activations and the customers'
  // page: a client failing on one is held back on the other too.
  api.failures = std::make_shared<FailureLimiter>(api.maxFailures, api.failureWindow);
  for (Route& route : ApiRoutes(api)) routes.push_back(std::move(route));
  // The customers' page, at /: it signs with the API's key, and is not
  // served without one.
  const ActivationSettings activation{*ledger, api.key.get(), std::string(kActivationIssuer)};
  if (api.key) {
    const Activation activate = [&activation, &now, &log](std::string_view orderKey,
                                                          std::string_view pasted) {
      ActivationOutcome outcome = Activate(activation, orderKey, PastedComputer(pasted), now());
      using Kind = ActivationOutcome::Kind;
      if (outcome.kind == Kind::kLedgerDown) {
        log.Event("the ledger does not answer: " + EscapedForTerminal(outcome.message));
      } else if (outcome.kind == Kind::kFailed) {
        log.Event("an activation on the page failed: " + EscapedForTerminal(outcome.message));
      }
      return outcome;
    };
    for (Route& route : PageRoutes(*page, activate, *api.failures)) {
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
  if (!api.key) {
    log.Event("no signing key (--key PRIVATE.pem): the routes that sign answer 503, and the "
              "customers' page at / is not served");
  }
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
