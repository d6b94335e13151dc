// The customers' page's pure parts: what it escapes, the form's decoding,
// the licence file's name, the page itself (nothing from elsewhere, its
// style sheet's hash in its policy) and its routes' answers with an
// activation of the test's own, and the limit of failed attempts on a
// clock of the test's own. The page with the real service and a real
// browser is tests/e2e/page_e2e.sh.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "licence_tool/service/attempts.h"
#include "licence_tool/service/page.h"
#include "licence_tool/service/routes.h"
#include "licence_tool/service/tokens.h"

namespace sysid::licence_tool::service {
namespace {

std::string Header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(HtmlEscapedTest, EscapesTheFiveAndKeepsTheRest) {
  EXPECT_EQ(HtmlEscaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(HtmlEscaped("&amp;"), "&amp;amp;");  // escaped again, never taken as one
  EXPECT_EQ(HtmlEscaped("Müller GmbH\n-----BEGIN"), "Müller GmbH\n-----BEGIN");
}

struct FormCase {
  const char* name;
  std::string body;
  std::map<std::string, std::string> fields;  // empty: refused
  const char* problem = "";                   // a word of the refusal
};

class DecodeFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(DecodeFormTest, DecodesOrRefuses) {
  const FormCase& c = GetParam();
  std::string problem;
  const auto fields = DecodeForm(c.body, 16, problem);
  if (c.fields.empty()) {
    ASSERT_FALSE(fields) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  } else {
    ASSERT_TRUE(fields) << c.name << ": " << problem;
    EXPECT_EQ(*fields, c.fields) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeFormTest,
    ::testing::Values(
        FormCase{"plus and percent", "key=A+B%2BC&request=%3Cx%3E%0D%0A",
                 {{"key", "A B+C"}, {"request", "<x>\r\n"}}},
        FormCase{"hex in either case, a field without =, empty pairs",
                 "&a=%c3%a9%C3%A9&&b&", {{"a", "\xc3\xa9\xc3\xa9"}, {"b", ""}}},
        FormCase{"a name encoded too", "ke%79=1", {{"key", "1"}}},
        FormCase{"a field just at the limit", "a=" + std::string(16, 'x'),
                 {{"a", std::string(16, 'x')}}},
        FormCase{"% at the end", "a=1%", {}, "%"},
        FormCase{"% with one digit", "a=%4", {}, "%"},
        FormCase{"% with no hex digits", "a=%zz&b=1", {}, "%"},
        FormCase{"% in a name", "%g1=1", {}, "%"},
        FormCase{"a field twice", "key=1&request=r&key=2", {}, "twice"},
        FormCase{"a field over the limit", "a=" + std::string(17, 'x'), {}, "longer"},
        FormCase{"the limit counts decoded bytes: %41 is one",
                 "a=" + std::string(15, 'x') + "%41", {{"a", std::string(15, 'x') + "A"}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LicenceFileNameTest, TakesAFileNameAloneOnly) {
  for (const char* good : {"licence.lic", "Acme Product.lic", "lic", "a.b.lic"}) {
    EXPECT_FALSE(LicenceFileNameProblem(good)) << good;
  }
  for (const std::string& bad :
       {std::string(), std::string("../licence.lic"), std::string("dir/licence.lic"),
        std::string("dir\\licence.lic"), std::string("a\"b.lic"), std::string("a'b.lic"),
        std::string("a\nb.lic"), std::string("a\tb"), std::string("a\x7f"), std::string(".."),
        std::string("a..lic"), std::string(200, 'a')}) {
    EXPECT_TRUE(LicenceFileNameProblem(bad)) << bad;
  }
}

// 'sha256-BASE64' of `text`, as a browser checks an inline style.
std::string CspHash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "sha256-" + std::string(reinterpret_cast<const char*>(base64));
}

TEST(PageHtmlTest, ItsOneStyleIsTheOneItsPolicyHashes) {
  const std::string html = PageHtml({}, {});
  const std::smatch found = [&html] {
    std::smatch match;
    std::regex_search(html, match, std::regex("<style>([^<]*)</style>"));
    return match;
  }();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].str(), kPageCss);
  EXPECT_EQ(CspHash(found[1].str()), kPageCssHash);
  EXPECT_NE(PagePolicy().find("'" + CspHash(kPageCss) + "'"), std::string::npos);
  EXPECT_EQ(html.find("<style", html.find("</style>")), std::string::npos) << "one style only";
  EXPECT_EQ(html.find(" style="), std::string::npos) << "no style attribute: the policy refuses it";
}

TEST(PageHtmlTest, LoadsNothingFromElsewhereAndRunsNoScript) {
  PageSettings settings;
  settings.salesContact = "sales@example.com";
  const std::string html = PageHtml(settings, {"K", "R", "<p>refused</p>"});
  for (const char* outside : {"http:", "https:", "//", "src=", "href=", "url(", "@import",
                              "<script", "<link", "<img", "<iframe"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  EXPECT_FALSE(std::regex_search(html, std::regex(" on[a-z]+="))) << "no handler attribute";
  // Accessible: a language, and each field with its label.
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
  for (const char* id : {"request", "key"}) {
    EXPECT_NE(html.find("<label for=\"" + std::string(id) + "\">"), std::string::npos) << id;
    EXPECT_NE(html.find("id=\"" + std::string(id) + "\" name=\"" + id + "\""), std::string::npos);
  }
  EXPECT_NE(html.find("<button type=\"submit\">Get licence</button>"), std::string::npos);
}

TEST(PageHtmlTest, WhatItShowsAgainIsInert) {
  PageSettings settings;
  settings.title = "Acme <Tools> & \"Co\"";
  const PageView view{"\"><img src=x onerror=alert(1)>",
                      "</textarea><script>alert('x')</script>", ""};
  const std::string html = PageHtml(settings, view);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("</textarea><"), std::string::npos);
  EXPECT_NE(html.find("value=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;\""),
            std::string::npos);
  EXPECT_NE(html.find("&lt;/textarea&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</textarea>"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Acme &lt;Tools&gt; &amp; &quot;Co&quot;</title>"),
            std::string::npos);
}

// The page's routes behind a router, with an activation that answers what
// the test says and remembers what it was given, and a clock of its own.
class PageRoutesTest : public ::testing::Test {
 protected:
  PageRoutesTest()
      : router_(PageRoutes(Settings(),
                           [this](std::string_view key, std::string_view pasted) {
                             givenKey_ = key;
                             givenPasted_ = pasted;
                             return next_;
                           },
                           failures_, [this] { return now_; }),
                tokens_) {}

  static PageSettings Settings() {
    PageSettings settings;
    settings.licenceFileName = "acme.lic";
    settings.salesContact = "Sales <sales@example.com>";
    return settings;
  }

  Response Post(std::string body, std::string client = "192.0.2.1",
                std::string type = "application/x-www-form-urlencoded") {
    Request request;
    request.method = "POST";
    request.path = "/";
    request.client = std::move(client);
    request.contentType = std::move(type);
    request.body = std::move(body);
    return router_.Answer(request);
  }

  static void ExpectPageHeaders(const Response& response) {
    EXPECT_EQ(Header(response, "Content-Security-Policy"), PagePolicy());
    EXPECT_EQ(Header(response, "X-Frame-Options"), "DENY");
    EXPECT_EQ(Header(response, "Referrer-Policy"), "no-referrer");
  }

  std::chrono::steady_clock::time_point now_{};
  FailureLimiter failures_;
  Tokens tokens_;
  Router router_;
  ActivationOutcome next_;
  std::string givenKey_;
  std::string givenPasted_;
};

TEST_F(PageRoutesTest, GetIsThePageWithItsHeaders) {
  Request request;
  request.method = "GET";
  request.path = "/";
  const Response response = router_.Answer(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(Header(response, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(response.body.find("Licence activation"), std::string::npos);
  ExpectPageHeaders(response);
}

TEST_F(PageRoutesTest, ALicenceComesAsTheNamedDownload) {
  next_.kind = ActivationOutcome::Kind::kIssued;
  next_.number = "L-000001";
  next_.licence = "-----BEGIN SYSTEMID LICENCE-----\n...\n";
  const Response response = Post("request=-----BEGIN+SYSTEMID+REQUEST-----%0A&key=K7QM-2XRT");
  EXPECT_EQ(givenKey_, "K7QM-2XRT");
  EXPECT_EQ(givenPasted_, "-----BEGIN SYSTEMID REQUEST-----\n");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, next_.licence);
  EXPECT_EQ(Header(response, "Content-Disposition"), "attachment; filename=\"acme.lic\"");
  EXPECT_EQ(Header(response, "Content-Type"), "application/octet-stream");
  ExpectPageHeaders(response);
}

struct RefusalCase {
  ActivationOutcome::Kind kind;
  int status;
  const char* says;  // a part of the sentence
};

TEST_F(PageRoutesTest, EachRefusalHasItsSentenceAndKeepsTheFieldsEscaped) {
  using Kind = ActivationOutcome::Kind;
  const RefusalCase cases[] = {
      {Kind::kNotAKey, 422, "This is not an order key"},
      {Kind::kKeyTypo, 422, "has a typo"},
      {Kind::kUnknownOrder, 404, "no order with this key"},
      {Kind::kMalformed, 422, "neither a licence request nor a System Id"},
      {Kind::kEdited, 422, "was changed after the program wrote it"},
      {Kind::kNameOnly, 422, "only the System Id of the computer's name"},
      {Kind::kExpired, 409, "have ended"},
      {Kind::kFailed, 500, "could not issue the licence just now"},
  };
  std::set<std::string> sentences;
  for (const RefusalCase& c : cases) {
    next_ = {};
    next_.kind = c.kind;
    const Response response =
        Post("request=%3Cscript%3Ealert(1)%3C/script%3E&key=%22%3E%3Cimg+src%3Dx+onerror%3Dalert(1)%3E",
             "192.0.2." + std::to_string(static_cast<int>(c.kind)));
    EXPECT_EQ(response.status, c.status) << c.says;
    EXPECT_NE(response.body.find(c.says), std::string::npos) << c.says;
    EXPECT_EQ(response.body.find("<script"), std::string::npos);
    EXPECT_EQ(response.body.find("<img"), std::string::npos);
    EXPECT_NE(response.body.find("&lt;script&gt;alert(1)&lt;/script&gt;</textarea>"),
              std::string::npos);
    EXPECT_NE(response.body.find("value=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;\""),
              std::string::npos);
    ExpectPageHeaders(response);
    EXPECT_EQ(Header(response, "Content-Disposition"), "");
  }
}

TEST_F(PageRoutesTest, NoSeatLeftNamesTheHoldersAndWhomToWriteTo) {
  next_.kind = ActivationOutcome::Kind::kNoSeat;
  next_.licensee = "Example <GmbH>";
  next_.seats = 2;
  next_.holders = {{"L-000007", "2026-11-02T10:00:00Z"}, {"L-000009", "2026-12-01T08:30:00Z"}};
  const Response response = Post("request=r&key=k");
  EXPECT_EQ(response.status, 409);
  EXPECT_NE(response.body.find("the order for Example &lt;GmbH&gt; has 2 seats"),
            std::string::npos);
  EXPECT_NE(response.body.find("<li>L-000007, issued 2026-11-02</li>"), std::string::npos);
  EXPECT_NE(response.body.find("<li>L-000009, issued 2026-12-01</li>"), std::string::npos);
  EXPECT_NE(response.body.find("write to Sales &lt;sales@example.com&gt;"), std::string::npos);
}

TEST_F(PageRoutesTest, AFormThatIsNoneIsRefusedBeforeAnyActivation) {
  next_.kind = ActivationOutcome::Kind::kIssued;
  const struct {
    std::string body;
    std::string type;
    int status;
    const char* says;
  } cases[] = {
      {"request=r&key=k", "multipart/form-data; boundary=x", 415, "x-www-form-urlencoded"},
      {"request=r&key=%zz", "application/x-www-form-urlencoded", 400, "garbled"},
      {"request=r&key=k&key=k", "application/x-www-form-urlencoded", 400, "twice"},
      {"request=" + std::string(kMaxFormField + 1, 'r') + "&key=k",
       "application/x-www-form-urlencoded", 400, "longer than 32 KiB"},
      {"request=+%0A+&key=k", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", 422,
       "Fill in both fields"},
      {"key=k", "application/x-www-form-urlencoded", 422, "Fill in both fields"},
  };
  for (const auto& c : cases) {
    givenKey_ = "(none)";
    const Response response = Post(c.body, "192.0.2.1", c.type);
    EXPECT_EQ(response.status, c.status) << c.says;
    EXPECT_NE(response.body.find(c.says), std::string::npos) << c.says;
    EXPECT_EQ(givenKey_, "(none)") << c.says;
    ExpectPageHeaders(response);
  }
}

TEST_F(PageRoutesTest, FailedAttemptsOfOneAddressAreRefusedUntilTheWindowPasses) {
  next_.kind = ActivationOutcome::Kind::kUnknownOrder;
  for (std::size_t i = 0; i < kMaxFailures; ++i) {
    EXPECT_EQ(Post("request=r&key=k").status, 404) << i;
  }
  now_ += std::chrono::seconds(60);
  givenKey_.clear();
  const Response refused = Post("request=r&key=k2");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(Header(refused, "Retry-After"), std::to_string(kFailureWindow.count() - 60));
  EXPECT_EQ(givenKey_, "") << "not tried";
  ExpectPageHeaders(refused);
  // Another address is not held back; a licence does not count.
  next_.kind = ActivationOutcome::Kind::kIssued;
  EXPECT_EQ(Post("request=r&key=k", "192.0.2.99").status, 200);
  // Once the first attempt is older than the window, one more try.
  now_ += kFailureWindow - std::chrono::seconds(60);
  EXPECT_EQ(Post("request=r&key=k").status, 200);
}

TEST_F(PageRoutesTest, TheApisFailuresOfTheSameClientHoldThePageBackToo) {
  // The API counts "client ADDRESS" in the same limiter (serve shares one).
  for (unsigned i = 0; i < kMaxFailures; ++i) failures_.Failed("client 192.0.2.1", now_);
  next_.kind = ActivationOutcome::Kind::kIssued;
  EXPECT_EQ(Post("request=r&key=k").status, 429);
  EXPECT_EQ(Post("request=r&key=k", "192.0.2.2").status, 200);
  // And the page's failures are the API's to see.
  next_.kind = ActivationOutcome::Kind::kUnknownOrder;
  for (unsigned i = 0; i < kMaxFailures; ++i) Post("request=r&key=k", "192.0.2.3");
  EXPECT_TRUE(failures_.Wait("client 192.0.2.3", now_));
}

TEST(FailureLimiterTest, CountsEachOneInItsWindowAndRoundsTheWaitUp) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  auto now = std::chrono::steady_clock::time_point{};
  FailureLimiter failures(3, seconds(100));
  failures.Failed("a", now);
  now += milliseconds(500);
  failures.Failed("a", now);
  failures.Failed("b", now);
  EXPECT_FALSE(failures.Wait("a", now));
  failures.Failed("a", now);
  EXPECT_EQ(failures.Wait("a", now), 100);  // 99.5 s, rounded up
  EXPECT_FALSE(failures.Wait("b", now));
  now += milliseconds(99'500);
  EXPECT_FALSE(failures.Wait("a", now)) << "the first is out of the window";
  failures.Failed("a", now);
  EXPECT_EQ(failures.Wait("a", now), 1);  // the second's 0.5 s left, rounded up
}

TEST(FailureLimiterTest, FailuresOutOfTheWindowAreForgottenBetweenSweeps) {
  using std::chrono::seconds;
  const auto start = std::chrono::steady_clock::time_point{};
  FailureLimiter failures(3, seconds(100));
  for (int t : {10, 11, 12}) failures.Failed("a", start + seconds(t));
  // A sweep at 105 keeps them all, and the next is not due before 205.
  EXPECT_EQ(failures.Wait("a", start + seconds(105)), 5);
  EXPECT_FALSE(failures.Wait("a", start + seconds(150))) << "free since 110, not at the sweep";
}

TEST(PageRefusalTest, ABodyTooLargeForThePageIsAPageAndOtherwiseUnchanged) {
  Request request;
  request.method = "POST";
  request.path = "/";
  Response json = ErrorResponse(413, "body_too_large", "too large");
  const Response page = PageRefusal({}, request, json);
  EXPECT_EQ(page.status, 413);
  EXPECT_NE(page.body.find("larger than 64 KiB"), std::string::npos);
  EXPECT_EQ(Header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Header(page, "X-Frame-Options"), "DENY");
  request.path = "/v1/activations";
  EXPECT_EQ(PageRefusal({}, request, json).body, json.body);
}

}  // namespace
}  // namespace sysid::licence_tool::service
