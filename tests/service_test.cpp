// The licence service's pure parts: the tokens file and the look-up of a
// token, a new token, the log line and what it escapes, the --listen
// address, and the router's answers before a route's own (404, 405, 401,
// 403) with a JSON body's refusals. The service itself, with the real
// program and a real client, is tests/e2e/serve_e2e.sh.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/service/access_log.h"
#include "licence_tool/service/http_server.h"
#include "licence_tool/service/routes.h"
#include "licence_tool/service/tokens.h"

namespace sysid::licence_tool::service {
namespace {

std::string HashLine(std::string_view name, std::string_view role, std::string_view token) {
  return std::string(name) + " " + std::string(role) + " " + HexText(*HashOfToken(token));
}

TEST(TokenHashTest, IsTheSha256OfTheTokenInLowerCaseHex) {
  // The known answer for "abc" (FIPS 180-2).
  EXPECT_EQ(HexText(*HashOfToken("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TokensFileTest, ReadsEntriesSkippingCommentsBlankLinesAndLineEnds) {
  const std::string text = "# the sales desk\n\n" + HashLine("alice", "admin", "alpha") +
                           "\r\n  \t\n \t" + HashLine("desk-1@office", "sales", "beta");
  std::string problem;
  const auto entries = ParseTokens(text, problem);
  ASSERT_TRUE(entries) << problem;
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "alice");
  EXPECT_EQ((*entries)[0].role, Role::kAdmin);
  EXPECT_EQ((*entries)[0].hash, *HashOfToken("alpha"));
  EXPECT_EQ((*entries)[1].name, "desk-1@office");
  EXPECT_EQ((*entries)[1].role, Role::kSales);
  EXPECT_EQ((*entries)[1].hash, *HashOfToken("beta"));
  EXPECT_TRUE(ParseTokens("", problem));
}

struct BadTokensCase {
  std::string label;
  std::string text;
  std::string said;  // the start of the problem
};

class BadTokensFileTest : public testing::TestWithParam<BadTokensCase> {};

TEST_P(BadTokensFileTest, IsRefusedNamingTheLineAndWhatIsWrong) {
  std::string problem;
  EXPECT_FALSE(ParseTokens(GetParam().text, problem));
  EXPECT_EQ(problem.rfind(GetParam().said, 0), 0u) << problem;
}

const std::string kHash = HexText(*HashOfToken("alpha"));

INSTANTIATE_TEST_SUITE_P(
    Lines, BadTokensFileTest,
    testing::Values(
        BadTokensCase{"two_fields", "# x\nalice admin\n", "line 2: not NAME ROLE HASH (three fields; 2"},
        BadTokensCase{"four_fields", "alice admin " + kHash + " extra\n", "line 1: not NAME ROLE"},
        BadTokensCase{"name_with_a_colon", "ali:ce admin " + kHash, "line 1: the name \"ali:ce\""},
        BadTokensCase{"name_too_long", std::string(65, 'a') + " admin " + kHash, "line 1: the name"},
        BadTokensCase{"role", "alice root " + kHash, "line 1: the role (the second field)"},
        BadTokensCase{"role_in_capitals", "alice Admin " + kHash, "line 1: the role"},
        BadTokensCase{"hash_in_capitals", "alice admin " + std::string(64, 'A'),
                      "line 1: the hash (the third field)"},
        BadTokensCase{"hash_short", "alice admin " + kHash.substr(1), "line 1: the hash"},
        BadTokensCase{"token_in_place_of_its_hash", "alice admin alpha", "line 1: the hash"},
        BadTokensCase{"name_twice",
                      "alice admin " + kHash + "\nalice sales " + HexText(*HashOfToken("beta")),
                      "line 2: the name \"alice\" was given on line 1 already"},
        BadTokensCase{"hash_twice", "alice admin " + kHash + "\n\nbob sales " + kHash,
                      "line 3: the hash is that of line 1"}),
    [](const testing::TestParamInfo<BadTokensCase>& info) { return info.param.label; });

TEST(TokensTest, FindsTheEntryOfATokenWhereverItIsAndNoneForAnother) {
  std::string problem;
  const Tokens tokens(*ParseTokens(HashLine("alice", "admin", "alpha") + "\n" +
                                       HashLine("bob", "sales", "beta") + "\n" +
                                       HashLine("carol", "sales", "gamma"),
                                   problem));
  ASSERT_EQ(tokens.size(), 3u);
  for (const auto& [token, name] : {std::pair{"alpha", "alice"}, std::pair{"beta", "bob"},
                                    std::pair{"gamma", "carol"}}) {
    const TokenEntry* found = tokens.Find(token);
    ASSERT_NE(found, nullptr) << token;
    EXPECT_EQ(found->name, name);
  }
  EXPECT_EQ(tokens.Find("alph"), nullptr);
  EXPECT_EQ(tokens.Find("alphaa"), nullptr);
  EXPECT_EQ(tokens.Find(""), nullptr);
  EXPECT_EQ(Tokens().Find("alpha"), nullptr);
}

TEST(NewTokenTest, Is43CharactersOfBase64UrlAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::optional<std::string> token = NewToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 43u);
    EXPECT_EQ(token->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(AccessLogTest, TheLineHasItsFieldsInOrderAndEscapesWhatCouldBreakIt) {
  AccessEntry entry;
  // (date -u -d @1798989969: Sun Jan  3 15:26:09 UTC 2027)
  entry.when = WallClock::time_point(std::chrono::milliseconds(1798989969123));
  entry.client = "::1";
  entry.method = "GET";
  entry.path = "/v1/who am\ni%";
  entry.status = 403;
  entry.milliseconds = 1.26;
  entry.name = "desk-1";
  EXPECT_EQ(AccessLine(entry),
            "2027-01-03T15:26:09.123Z ::1 GET /v1/who%20am%0Ai%25 403 1.3ms desk-1\n");
  entry.name.clear();
  entry.status = 0;
  EXPECT_EQ(AccessLine(entry),
            "2027-01-03T15:26:09.123Z ::1 GET /v1/who%20am%0Ai%25 - 1.3ms -\n");
}

TEST(AccessLogTest, LogSafeEscapesEveryByteOutsidePrintableAsciiAndCutsLongText) {
  EXPECT_EQ(LogSafe("a\x7f\xc3\xa9\tb"), "a%7F%C3%A9%09b");
  EXPECT_EQ(LogSafe(std::string(300, 'p')), std::string(256, 'p') + "...");
  EXPECT_EQ(LogSafe("abcdef", 3), "abc...");
  EXPECT_EQ(LogSafe("abc", 3), "abc");
  EXPECT_EQ(TimeText(WallClock::time_point(std::chrono::milliseconds(0))),
            "1970-01-01T00:00:00.000Z");
}

TEST(ListenAddressTest, TakesIpv4AndBracketedIpv6WithAPort) {
  for (const auto& [text, shown] :
       {std::pair{"127.0.0.1:0", "127.0.0.1:0"}, std::pair{"0.0.0.0:65535", "0.0.0.0:65535"},
        std::pair{"[::1]:8443", "[::1]:8443"}, std::pair{"[::]:80", "[::]:80"},
        std::pair{"[fe80::1:2]:1", "[fe80::1:2]:1"}}) {
    std::string problem;
    const std::optional<ListenAddress> listen = ParseListenAddress(text, problem);
    ASSERT_TRUE(listen) << text;
    EXPECT_EQ(AddressText(reinterpret_cast<const sockaddr*>(&listen->address), true), shown);
    EXPECT_EQ(listen->length, listen->address.ss_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                     : sizeof(sockaddr_in));
  }
  for (const char* text : {"localhost:80", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536",
                           "127.0.0.1:-1", "127.0.0.1:80x", "::1:80", "[::1]8080", "[::1]:",
                           "[127.0.0.1]:80", "[::1:80", "", ":80", "1.2.3:80"}) {
    std::string problem;
    EXPECT_FALSE(ParseListenAddress(text, problem)) << text;
    EXPECT_NE(problem.find("--listen wants ADDRESS:PORT"), std::string::npos) << text;
  }
}

// A router over two routes, one for anyone and one for admins, with a
// token of each role.
class RouterTest : public testing::Test {
 protected:
  RouterTest() {
    std::string problem;
    tokens_ = Tokens(*ParseTokens(
        HashLine("alice", "admin", "alpha") + "\n" + HashLine("bob", "sales", "beta"), problem));
  }
  Response Ask(std::string method, std::string path,
               std::optional<std::string> authorization = std::nullopt) {
    Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.authorization = std::move(authorization);
    const Router router(
        {{"GET", "/open", Access::kAnyone,
          [](const Request&, const Caller&) { return JsonResponse(200, {{"open", true}}); }},
         {"POST", "/open", Access::kSales,
          [](const Request&, const Caller& caller) {
            return JsonResponse(201, {{"by", caller.token->name}});
          }},
         {"GET", "/admin", Access::kAdmin,
          [](const Request&, const Caller& caller) {
            return JsonResponse(200, {{"by", caller.token->name}});
          }}},
        tokens_);
    return router.Answer(request);
  }
  static std::string Header(const Response& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return "(none)";
  }
  static std::string Error(const Response& response) {
    return nlohmann::json::parse(response.body).at("error").get<std::string>();
  }
  Tokens tokens_;
};

TEST_F(RouterTest, UnknownPathsAre404AndOtherMethods405WithAllowNamingEveryMethod) {
  const Response unknown = Ask("GET", "/nothing");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(Error(unknown), "not_found");
  const Response wrong = Ask("DELETE", "/open");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(Error(wrong), "method_not_allowed");
  EXPECT_EQ(Header(wrong, "Allow"), "GET, HEAD, POST");
  EXPECT_EQ(Ask("HEAD", "/open").status, 200);
  // A path is matched whole: no prefix, no trailing slash.
  EXPECT_EQ(Ask("GET", "/open/").status, 404);
  EXPECT_EQ(Ask("GET", "/ope").status, 404);
}

TEST_F(RouterTest, TokensAndRoles) {
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> authorization;
    int status;
    std::string challenge;  // WWW-Authenticate
    std::string caller;     // for the log
  };
  const Case cases[] = {
      {"GET", "/open", std::nullopt, 200, "(none)", ""},
      {"GET", "/open", "Bearer nonsense", 200, "(none)", ""},  // not asked for
      {"GET", "/admin", std::nullopt, 401, "Bearer", ""},
      {"GET", "/admin", "Basic YWxwaGE6", 401, "Bearer", ""},
      {"GET", "/admin", "Bearer ", 401, "Bearer", ""},
      {"GET", "/admin", "Bearer alph", 401, "Bearer error=\"invalid_token\"", ""},
      {"GET", "/admin", "Bearer beta", 403, "(none)", "bob"},
      {"GET", "/admin", "Bearer alpha", 200, "(none)", "alice"},
      {"GET", "/admin", "bearer  alpha ", 200, "(none)", "alice"},
      {"POST", "/open", "Bearer beta", 201, "(none)", "bob"},
      {"POST", "/open", "Bearer alpha", 201, "(none)", "alice"},  // admin may do what sales may
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.authorization.value_or("-"));
    const Response response = Ask(c.method, c.path, c.authorization);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(Header(response, "WWW-Authenticate"), c.challenge);
    EXPECT_EQ(response.caller, c.caller);
    if (c.status == 401) {
      EXPECT_EQ(Error(response), "unauthorized");
    } else if (c.status == 403) {
      EXPECT_EQ(Error(response), "forbidden");
    }
  }
}

TEST(RouterParametersTest, PathParametersQueryAndTheLoggedPath) {
  const Tokens none;
  const auto echo = [](const Request& request, const Caller&) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    for (const auto& [name, value] : request.parameters) body[name] = value;
    return JsonResponse(200, body);
  };
  const Router router({{"GET", "/v1/orders/{KEY}", Access::kAnyone, echo},
                       {"POST", "/v1/licences/{NUMBER}/revoke", Access::kAnyone, echo},
                       {"GET", "/v1/licences", Access::kAnyone, echo, {"licensee", "id"}}},
                      none);
  struct Case {
    const char* method;
    const char* path;
    std::vector<std::pair<std::string, std::optional<std::string>>> query;
    int status;
    std::string body;    // for 200
    std::string logged;  // the path the log shows ("" : the request's)
  };
  const Case cases[] = {
      {"GET", "/v1/orders/K7QM-2XRT-9VHD", {}, 200, R"({"KEY":"K7QM-2XRT-9VHD"})", "/v1/orders/K7QM..."},
      {"GET", "/v1/orders/K7Q", {}, 200, R"({"KEY":"K7Q"})", ""},
      {"GET", "/v1/orders/", {}, 404, "", ""},
      {"GET", "/v1/orders/K7QM-2XRT/more", {}, 404, "", "/v1/orders/K7QM.../more"},
      {"POST", "/v1/orders/K7QM-2XRT", {}, 405, "", "/v1/orders/K7QM..."},
      {"POST", "/v1/licences/L-000001/revoke", {}, 200, R"({"NUMBER":"L-000001"})", ""},
      {"POST", "/v1/licences/L-000001/transfer", {}, 404, "", ""},
      {"GET", "/v1/licences", {{"licensee", "Ex GmbH"}, {"id", "02FC"}}, 200, "{}", ""},
      {"GET", "/v1/licences", {{"licensee", "A"}, {"licensee", "B"}}, 400, "", ""},
      {"GET", "/v1/licences", {{"number", "L-1"}}, 400, "", ""},
      {"GET", "/v1/licences", {{"licensee", std::nullopt}}, 400, "", ""},
      {"GET", "/v1/orders/K7QM-2XRT", {{"licensee", "A"}}, 400, "", "/v1/orders/K7QM..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Request request;
    request.method = c.method;
    request.path = c.path;
    request.query = c.query;
    const Response response = router.Answer(request);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.body, c.body);
    } else if (c.status == 400) {
      EXPECT_EQ(nlohmann::json::parse(response.body).at("error"), "bad_query");
    }
    EXPECT_EQ(response.loggedPath, c.logged);
  }
}

TEST(JsonBodyTest, TakesJsonAndRefusesAnotherTypeOrBrokenJsonSayingWhere) {
  Request request;
  Response refusal;
  request.contentType = "Application/JSON; charset=utf-8";
  request.body = R"({"a": [1, 2]})";
  const std::optional<nlohmann::json> body = JsonBody(request, refusal);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["a"][1], 2);

  request.body = R"({"a": [1, 2})";
  EXPECT_FALSE(JsonBody(request, refusal));
  EXPECT_EQ(refusal.status, 400);
  const nlohmann::json said = nlohmann::json::parse(refusal.body);
  EXPECT_EQ(said["error"], "bad_json");
  EXPECT_NE(said["message"].get<std::string>().find("at byte 12"), std::string::npos)
      << said["message"];

  for (const std::optional<std::string>& type :
       {std::optional<std::string>(), std::optional<std::string>("text/plain"),
        std::optional<std::string>("application/jsonp")}) {
    request.contentType = type;
    EXPECT_FALSE(JsonBody(request, refusal));
    EXPECT_EQ(refusal.status, 415);
    EXPECT_EQ(nlohmann::json::parse(refusal.body)["error"], "unsupported_type");
  }
}

TEST(ErrorResponseTest, IsJsonWithCodeAndMessageEvenForTextThatIsNotUtf8) {
  const Response response = ErrorResponse(400, "bad_json", "quote \" and \xff byte");
  EXPECT_EQ(response.status, 400);
  const nlohmann::json body = nlohmann::json::parse(response.body);
  EXPECT_EQ(body["error"], "bad_json");
  EXPECT_EQ(body["message"], "quote \" and \xef\xbf\xbd byte");
}

}  // namespace
}  // namespace sysid::licence_tool::service
