#include "licence_tool/service/page.h"

#include <utility>

#include "sysid/id/text.h"

namespace sysid::licence_tool::service {

// Readable without it: it only spaces and sizes what the HTML says.
const std::string_view kPageCss =
    "body{font-family:sans-serif;max-width:44rem;margin:2rem auto;padding:0 1rem;"
    "line-height:1.5}"
    "label{display:block;font-weight:bold;margin-top:1rem}"
    "textarea,input{width:100%;box-sizing:border-box;font-family:monospace;font-size:1rem}"
    "button{margin-top:1rem;font-size:1rem;padding:.4rem 1.2rem}"
    ".refusal{border:2px solid #a00;padding:0 1rem;margin:1rem 0}";
// printf %s "$CSS" | openssl dgst -sha256 -binary | base64 (tests/service_test.cpp
// checks it).
const std::string_view kPageCssHash = "sha256-Qa4tL6WOiRYQddxM7654pcgQHGRrfO9fSbCp8GHTD90=";

std::string PagePolicy() {
  return "default-src 'none'; style-src '" + std::string(kPageCssHash) +
         "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` decoded; nullopt for a % without two hex digits.
std::optional<std::string> FormDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

}  // namespace

std::optional<std::map<std::string, std::string>> DecodeForm(std::string_view body,
                                                            std::size_t maxField,
                                                            std::string& problem) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::optional<std::string> name = FormDecoded(pair.substr(0, equals));
    const std::optional<std::string> value = FormDecoded(
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!name || !value) {
      problem = "The form came garbled (a % not followed by two hex digits)";
      return std::nullopt;
    }
    if (value->size() > maxField || name->size() > maxField) {
      problem = "A field of the form is longer than " +
                DecimalText(static_cast<long long>(maxField / 1024)) +
                " KiB, the most taken: paste the request alone";
      return std::nullopt;
    }
    if (!fields.emplace(*name, *value).second) {
      problem = "The form gave the field \"" + *name + "\" twice: send it once";
      return std::nullopt;
    }
  }
  return fields;
}

std::optional<std::string> LicenceFileNameProblem(std::string_view name) {
  if (name.empty()) return "--licence-file-name is empty: give the licence file's name";
  if (name.size() > 128) return "--licence-file-name is longer than 128 bytes";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == '"' || c == '\'' || byte < 0x20 || byte == 0x7f) {
      return "--licence-file-name must be a file's name alone: no slash, backslash, quote or "
             "control character";
    }
  }
  if (name.find("..") != std::string_view::npos) {
    return "--licence-file-name must not hold \"..\"";
  }
  return std::nullopt;
}

std::string PageHtml(const PageSettings& settings, const PageView& view) {
  const std::string title = HtmlEscaped(settings.title);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" + title + "</title>\n<style>" + std::string(kPageCss) + "</style>\n"
      "</head>\n<body>\n<main>\n<h1>" + title + "</h1>\n"
      "<p>Run the program's licence window or <code>systemid --request</code> on the computer "
      "to be licensed, copy what it shows, paste it here with your order key.</p>\n";
  if (!view.refusalHtml.empty()) {
    html += "<div class=\"refusal\" role=\"alert\" id=\"refusal\">\n" + view.refusalHtml +
            "</div>\n";
  }
  // The line end after <textarea> is the one the parser drops: a pasted
  // text that starts with one keeps it.
  html += "<form method=\"post\" action=\"/\" accept-charset=\"utf-8\">\n"
          "<label for=\"request\">Request or System Id</label>\n"
          "<textarea id=\"request\" name=\"request\" rows=\"12\" cols=\"76\" required "
          "spellcheck=\"false\">\n" + HtmlEscaped(view.pasted) + "</textarea>\n"
          "<label for=\"key\">Order key</label>\n"
          "<input id=\"key\" name=\"key\" type=\"text\" required autocomplete=\"off\" "
          "spellcheck=\"false\" value=\"" + HtmlEscaped(view.orderKey) + "\">\n"
          "<button type=\"submit\">Get licence</button>\n"
          "</form>\n</main>\n</body>\n</html>\n";
  return html;
}

namespace {

void AddPageHeaders(Response& response) {
  response.headers.emplace_back("Content-Security-Policy", PagePolicy());
  response.headers.emplace_back("X-Frame-Options", "DENY");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
}

Response PageResponse(int status, const PageSettings& settings, const PageView& view) {
  Response response;
  response.status = status;
  response.body = PageHtml(settings, view);
  response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  AddPageHeaders(response);
  return response;
}

std::string Paragraph(std::string_view escapedHtml) {
  return "<p>" + std::string(escapedHtml) + "</p>\n";
}

// "write to CONTACT", escaped.
std::string WriteTo(const PageSettings& settings) {
  return settings.salesContact ? "write to " + HtmlEscaped(*settings.salesContact)
                               : std::string("write to the sales team that sold you the order");
}

// The refusal of `outcome`, in words: its status and its HTML.
std::pair<int, std::string> RefusalOf(const ActivationOutcome& outcome,
                                      const PageSettings& settings) {
  using Kind = ActivationOutcome::Kind;
  switch (outcome.kind) {
    case Kind::kNotAKey:
      return {422, Paragraph("This is not an order key. An order key has 21 letters and "
                             "digits in groups of four, like K7QM-2XRT-9VHD-PW4N-C3ZA-7: copy it "
                             "again from the e-mail of your order.")};
    case Kind::kKeyTypo:
      return {422, Paragraph("The order key has a typo: its last character, the check, does "
                             "not match the rest. Compare it with the e-mail of your order and "
                             "type it again.")};
    case Kind::kUnknownOrder:
      return {404, Paragraph("There is no order with this key. Check it against the e-mail of "
                             "your order, or " + WriteTo(settings) + ".")};
    case Kind::kMalformed:
      return {422, Paragraph("What you pasted is neither a licence request nor a System Id. "
                             "Run the program's licence window or systemid --request again and "
                             "paste all it shows, from -----BEGIN SYSTEMID REQUEST----- to "
                             "-----END SYSTEMID REQUEST-----.")};
    case Kind::kEdited:
      return {422, Paragraph("The request was changed after the program wrote it: its System "
                             "Ids do not match the computer's name and addresses. Paste it "
                             "again exactly as the program shows it, or make a new one.")};
    case Kind::kNameOnly:
      return {422, Paragraph("This gives only the System Id of the computer's name, and your "
                             "order needs one of a network adapter. Connect or turn on the "
                             "computer's network adapter, then make the request again and "
                             "paste it whole.")};
    case Kind::kExpired:
      return {409, Paragraph("The licences of this order have ended, so no new one can be "
                             "issued on it. To renew the order, " + WriteTo(settings) + ".")};
    case Kind::kNoSeat: {
      const std::string seats = DecimalText(static_cast<long long>(outcome.seats));
      std::string html = Paragraph(
          "No seat is left: the order for " + HtmlEscaped(outcome.licensee) + " has " + seats +
          (outcome.seats == 1 ? " seat" : " seats") + ", and " +
          (outcome.holders.size() == 1 ? "it is held by this licence:" : "they are held by these licences:"));
      html += "<ul>\n";
      for (const ActivationOutcome::Holder& holder : outcome.holders) {
        html += "<li>" + HtmlEscaped(holder.number) + ", issued " +
                HtmlEscaped(holder.issuedAt.substr(0, 10)) + "</li>\n";
      }
      html += "</ul>\n" + Paragraph("To move a licence of the order to this computer, or for one more "
                                    "seat, " + WriteTo(settings) + ".");
      return {409, html};
    }
    case Kind::kFailed:
    case Kind::kNoKey:
    case Kind::kLedgerDown:
    case Kind::kIssued:
    case Kind::kGivenAgain: break;
  }
  return {500, Paragraph("The service could not issue the licence just now; nothing was "
                         "recorded. Try again in a while, or " + WriteTo(settings) + ".")};
}

}  // namespace

Response PageRefusal(const PageSettings& settings, const Request& request, Response response) {
  if (request.path != "/") return response;
  const std::string why =
      response.status == 413
          ? "What was sent is larger than 64 KiB, the most taken: paste the request alone, "
            "without the e-mail around it."
          : "Your browser sent the form in a way the service does not take (without a length): "
            "send it again from this page.";
  return PageResponse(response.status, settings, {"", "", Paragraph(HtmlEscaped(why))});
}

std::vector<Route> PageRoutes(PageSettings settings, Activation activate,
                              FailureLimiter& failures, SteadyClock clock) {
  auto page = [settings](const Request&, const Caller&) {
    return PageResponse(200, settings, {});
  };
  auto post = [settings, activate = std::move(activate), &failures,
               clock = std::move(clock)](const Request& request, const Caller&) {
    const std::string client = "client " + request.client;
    if (const auto wait = failures.Wait(client, clock())) {
      Response response = PageResponse(
          429, settings,
          {"", "",
           Paragraph("Too many attempts from your address failed. Try again in " +
                     DecimalText(static_cast<long long>((*wait + 59) / 60)) +
                     (*wait <= 60 ? " minute" : " minutes") + ", with the order key as "
                     "the e-mail of your order gives it.")});
      response.headers.emplace_back("Retry-After",
                                    DecimalText(static_cast<long long>(*wait)));
      return response;
    }
    const std::string type = request.contentType.value_or("");
    std::string bare;
    for (const char c : type.substr(0, type.find(';'))) {
      if (c != ' ' && c != '\t') bare += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (bare != "application/x-www-form-urlencoded") {
      return PageResponse(415, settings,
                          {"", "",
                           Paragraph("The form must come as application/x-www-form-urlencoded, "
                                     "as this page sends it: send it from this page.")});
    }
    std::string problem;
    const auto fields = DecodeForm(request.body, kMaxFormField, problem);
    if (!fields) {
      failures.Failed(client, clock());
      return PageResponse(400, settings,
                          {"", "", Paragraph(HtmlEscaped(problem + ". Send it again from this page."))});
    }
    const auto field = [&fields](const char* name) {
      const auto found = fields->find(name);
      return found == fields->end() ? std::string() : found->second;
    };
    PageView view{field("key"), field("request"), ""};
    if (TrimSpace(view.orderKey).empty() || TrimSpace(view.pasted).empty()) {
      view.refusalHtml = Paragraph(
          "Fill in both fields: the request (or the System Id) and your order key.");
      return PageResponse(422, settings, view);
    }
    const ActivationOutcome outcome = activate(view.orderKey, view.pasted);
    if (outcome.kind == ActivationOutcome::Kind::kIssued ||
        outcome.kind == ActivationOutcome::Kind::kGivenAgain) {
      Response response;
      response.status = 200;
      response.body = outcome.licence;
      response.headers.emplace_back("Content-Type", "application/octet-stream");
      response.headers.emplace_back(
          "Content-Disposition", "attachment; filename=\"" + settings.licenceFileName + "\"");
      AddPageHeaders(response);
      return response;
    }
    // The service's own failures are not the customer's.
    using Kind = ActivationOutcome::Kind;
    if (outcome.kind != Kind::kFailed && outcome.kind != Kind::kNoKey &&
        outcome.kind != Kind::kLedgerDown) {
      failures.Failed(client, clock());
    }
    auto [status, html] = RefusalOf(outcome, settings);
    view.refusalHtml = std::move(html);
    return PageResponse(status, settings, view);
  };
  return {
      {"GET", "/", Access::kAnyone, std::move(page)},
      {"POST", "/", Access::kAnyone, std::move(post)},
  };
}

}  // namespace sysid::licence_tool::service
