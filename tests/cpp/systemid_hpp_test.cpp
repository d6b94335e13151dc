// The C++ header over the C interface, built as C++17 (the oldest vendors
// use): the licence handle's ownership, the outcomes as the C interface
// gives them, the texts (a long one, a repeated field, a value that grew
// between the calls) and both ways to open a licence.
#include "libsystemid/systemid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/cpp/vendor.h"

namespace {

using systemid::Licence;
using systemid::LicenceOptions;
using systemid::Outcome;
using systemid::Text;
using systemid::TextError;
using systemid_test::TheVendor;

constexpr std::int64_t kJune2026 = 1780315200;  // 2026-06-01T12:00:00Z
const std::string kLicensee(5000, 'L');          // longer than any first guess of a buffer

std::string Full(const std::string& number = "L-000001") {
  return TheVendor().Licence({{"Product", "Quorvane Designer"},
                              {"Licence", number},
                              {"Licensee", kLicensee},
                              {"Issued", "2026-01-10"},
                              {"Expires", "2026-12-31"},
                              {"Feature", "export"},
                              {"Feature", "batch"},
                              {"System-Id", "02FC-0000-0001-564D-"}});
}

// Options that stop before the machine is read: another product.
LicenceOptions OtherProduct() {
  LicenceOptions options;
  options.product = "Another Product";
  options.now = kJune2026;
  return options;
}

// The C interface's own answer for the same check.
struct CAnswer {
  int outcome;
  std::string reason;
};
CAnswer OpenedByC(const std::string& text, const std::string& key,
                  const LicenceOptions& options) {
  systemid_licence_options c{};
  c.size = sizeof c;
  c.product = options.product.c_str();
  c.now = options.now;
  c.release_date = options.release_date;
  c.flags = options.flags;
  c.revocations = options.revocations ? options.revocations->c_str() : nullptr;
  systemid_licence* licence = nullptr;
  CAnswer answer{systemid_licence_open(text.c_str(), key.c_str(), &c, &licence), ""};
  std::vector<char> reason(1 << 16);
  systemid_licence_reason(licence, reason.data(), reason.size());
  answer.reason = reason.data();
  systemid_licence_close(licence);
  return answer;
}

// --- The handle ------------------------------------------------------------

static_assert(!std::is_copy_constructible_v<Licence> && !std::is_copy_assignable_v<Licence>);
static_assert(std::is_nothrow_move_constructible_v<Licence> &&
              std::is_nothrow_move_assignable_v<Licence>);

// What an empty Licence answers: as the C interface for NULL.
void ExpectEmpty(const Licence& licence, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_FALSE(licence);
  EXPECT_EQ(licence.handle(), nullptr);
  EXPECT_EQ(licence.outcome(), Outcome::not_found);
  EXPECT_EQ(licence.get("Licensee").error(), TextError::unverified);
  EXPECT_EQ(licence.reason().value(), "");
  EXPECT_EQ(licence.path().value(), "");
  EXPECT_EQ(licence.matched_entry(), SYSTEMID_NO_MATCH);
}

TEST(LicenceHandleTest, AMoveTakesTheHandleAndLeavesAnEmptyLicence) {
  Licence first = Licence::Open(Full(), TheVendor().PublicKey(), OtherProduct());
  ASSERT_TRUE(first);
  const systemid_licence* handle = first.handle();

  Licence second(std::move(first));
  ExpectEmpty(first, "moved from by construction");  // NOLINT: use after move is the test
  EXPECT_EQ(second.handle(), handle);
  EXPECT_EQ(second.outcome(), Outcome::other_product);
  EXPECT_EQ(second.get("Licensee").value(), kLicensee);

  // Assigned over a Licence that holds a handle of its own: that one is
  // closed (a sanitizer build tells a leak), this one taken.
  Licence third = Licence::Open("not a licence", TheVendor().PublicKey(), OtherProduct());
  ASSERT_TRUE(third);
  third = std::move(second);
  ExpectEmpty(second, "moved from by assignment");  // NOLINT
  EXPECT_EQ(third.handle(), handle);
  EXPECT_EQ(third.get("Feature", 1).value(), "batch");

  // Moved onto itself it keeps its handle.
  Licence& same = third;
  third = std::move(same);
  EXPECT_EQ(third.handle(), handle);

  third.close();
  ExpectEmpty(third, "closed");
  third.close();  // twice is harmless
  ExpectEmpty(Licence(), "made empty");
}

// --- Outcomes --------------------------------------------------------------

struct OutcomeCase {
  const char* label;
  std::string text;
  std::string key;
  LicenceOptions options;
  Outcome expected;
};

std::vector<OutcomeCase> OutcomeCases() {
  const std::string key = TheVendor().PublicKey();
  const std::string full = Full();
  LicenceOptions expired = OtherProduct();
  expired.product = "Quorvane Designer";
  expired.now = kJune2026 + 365 * 86400;
  LicenceOptions early = expired;
  early.now = kJune2026 - 365 * 86400;
  LicenceOptions unknown = OtherProduct();
  unknown.flags = 0x80;
  LicenceOptions revoked = OtherProduct();
  revoked.revocations = TheVendor().Revocations({"L-000001"});
  LicenceOptions edited = revoked;
  edited.revocations->replace(edited.revocations->find("L-000001"), 8, "L-000002");
  LicenceOptions released = expired;
  released.now = kJune2026;
  released.release_date = kJune2026;
  std::string altered = full;
  altered.replace(altered.find("export"), 6, "EXPORT");
  return {
      {"OtherProduct", full, key, OtherProduct(), Outcome::other_product},
      {"Expired", full, key, expired, Outcome::expired},
      {"ClockBehind", full, key, early, Outcome::clock_behind},
      {"NotYetValid",
       TheVendor().Licence({{"Product", "Quorvane Designer"},
                            {"Issued", "2026-01-10"},
                            {"Not-Before", "2026-09-01"},
                            {"System-Id", "02FC-0000-0001-564D-"}}),
       key, released, Outcome::not_yet_valid},
      {"BadSignature", altered, key, OtherProduct(), Outcome::bad_signature},
      {"Malformed", "no licence here", key, OtherProduct(), Outcome::malformed},
      {"BadKey", full, "no key", OtherProduct(), Outcome::bad_key},
      {"UnknownFlags", full, key, unknown, Outcome::unknown_flags},
      {"Revoked", full, key, revoked, Outcome::revoked},
      {"ListEdited", full, key, edited, Outcome::tampered},
      {"UpdatesEnded",
       TheVendor().Licence({{"Product", "Quorvane Designer"},
                            {"Issued", "2026-01-10"},
                            {"Updates-Until", "2026-03-01"},
                            {"System-Id", "02FC-0000-0001-564D-"}}),
       key, released, Outcome::updates_ended},
  };
}

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// Each outcome as the C interface gives it, with its reason, whose first
// line is the outcome's sentence.
TEST_P(OutcomeTest, IsTheCInterfacesOutcomeAndReason) {
  const OutcomeCase& c = GetParam();
  const Licence licence = Licence::Open(c.text, c.key, c.options);
  const CAnswer answer = OpenedByC(c.text, c.key, c.options);
  EXPECT_EQ(licence.outcome(), c.expected);
  EXPECT_EQ(static_cast<int>(licence.outcome()), answer.outcome);
  EXPECT_EQ(licence.valid(), false);
  const Text reason = licence.reason();
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason.value(), answer.reason);
  EXPECT_EQ(reason.value().substr(0, reason.value().find('\n')),
            systemid::OutcomeText(c.expected));
  EXPECT_EQ(std::string(systemid::OutcomeText(c.expected)),
            systemid_licence_outcome_text(answer.outcome));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutcomeTest, ::testing::ValuesIn(OutcomeCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The single check without a handle gives the same outcomes.
TEST(OutcomeTest, CheckGivesTheOutcomeOfOpen) {
  for (const OutcomeCase& c : OutcomeCases()) {
    if (c.options.revocations || c.options.release_date != 0) continue;  // Open only
    EXPECT_EQ(systemid::Check(c.text, c.key, c.options.product, c.options.now, c.options.flags),
              c.expected)
        << c.label;
  }
}

// --- Texts -----------------------------------------------------------------

TEST(LicenceTextTest, FieldsByIndexAndWhyNone) {
  const std::string full = Full();
  const Licence licence = Licence::Open(full, TheVendor().PublicKey(), OtherProduct());
  EXPECT_EQ(licence.get("Licensee").value(), kLicensee);
  std::vector<std::string> features;
  for (std::int64_t index = 0;; ++index) {
    Text feature = licence.get("Feature", index);
    if (!feature) {
      EXPECT_EQ(feature.error(), TextError::no_value);
      break;
    }
    features.push_back(std::move(feature).value());
  }
  EXPECT_EQ(features, (std::vector<std::string>{"export", "batch"}));
  EXPECT_EQ(licence.get("Absent").error(), TextError::no_value);
  EXPECT_EQ(licence.get("Feature", -1).error(), TextError::no_value);
  EXPECT_EQ(licence.get("Absent").value_or("none"), "none");
  EXPECT_EQ(licence.matched_entry(), SYSTEMID_NO_MATCH);

  // The wrapper without a handle reads the same.
  EXPECT_EQ(systemid::Field(full, TheVendor().PublicKey(), "Licensee").value(), kLicensee);
  EXPECT_EQ(systemid::Field(full, TheVendor().PublicKey(), "Feature", 2).error(),
            TextError::no_value);

  // No field of a licence whose signature does not verify.
  std::string altered = full;
  altered.replace(altered.find("batch"), 5, "BATCH");
  const Licence forged = Licence::Open(altered, TheVendor().PublicKey(), OtherProduct());
  EXPECT_EQ(forged.get("Licensee").error(), TextError::unverified);
  EXPECT_EQ(systemid::Field(altered, TheVendor().PublicKey(), "Licensee").error(),
            TextError::unverified);
}

// A value that grows between asking its length and writing it (a fresh
// reading of the machine may give a longer Id) is asked for again, and a
// value that cannot be given then is the error.
TEST(LicenceTextTest, ATextThatGrewIsAskedForAgain) {
  std::vector<std::string> answers = {"short", "a longer text", "a longer text"};
  std::size_t call = 0;
  const auto growing = [&](char* buffer, std::size_t size) -> std::int64_t {
    const std::string& text = answers[std::min(call++, answers.size() - 1)];
    if (buffer != nullptr && size > 0) {
      const std::size_t n = std::min(size - 1, text.size());
      text.copy(buffer, n);
      buffer[n] = '\0';
    }
    return static_cast<std::int64_t>(text.size());
  };
  const Text grown = systemid::detail::TextOf(growing, systemid::detail::OutOfMemory);
  EXPECT_EQ(grown.value(), "a longer text");
  EXPECT_EQ(call, 3u);

  call = 0;
  answers = {"short", "shrt"};  // shorter the second time: that one is the text
  EXPECT_EQ(systemid::detail::TextOf(growing, systemid::detail::OutOfMemory).value(), "shrt");

  bool asked = false;
  const auto failing = [&](char*, std::size_t) -> std::int64_t {
    if (!asked) {
      asked = true;
      return 8;
    }
    return SYSTEMID_OUT_OF_MEMORY;
  };
  const Text failed = systemid::detail::TextOf(failing, systemid::detail::OutOfMemory);
  EXPECT_EQ(failed.error(), TextError::out_of_memory);
  EXPECT_EQ(failed.value(), "");
}

TEST(SystemIdTextTest, ComposeAndReadGiveTheCInterfacesIds) {
  EXPECT_EQ(systemid::Compose(-1).value(), "SystemIdInvalid");
  systemid::Reading reading = systemid::Reading::Read();
  if (!reading) {
    EXPECT_EQ(reading.count(), 0);
    EXPECT_EQ(reading.find("0000-0000"), SYSTEMID_UNREADABLE);
    GTEST_SKIP() << "this machine could not be read: " << systemid::ReadFailureText(reading.cause());
  }
  EXPECT_EQ(reading.cause(), SYSTEMID_READ_OK);
  EXPECT_EQ(reading.id(reading.count()), "");
  for (std::int64_t index = 0; index < reading.count(); ++index) {
    char id[256];
    systemid_compose(index, id, sizeof id);
    EXPECT_EQ(systemid::Compose(index).value(), id) << "entry " << index;
    EXPECT_EQ(reading.id(index), id) << "entry " << index;
    EXPECT_EQ(reading.find(std::string(reading.id(index))), systemid_find(id));
  }
  EXPECT_EQ(reading.address(0), "");
  systemid::Reading taken = std::move(reading);
  EXPECT_FALSE(reading);  // NOLINT: use after move is the test
  EXPECT_TRUE(taken);
}

// --- Opening a file --------------------------------------------------------

constexpr char kVariable[] = "SYSTEMID_HPP_TEST_LICENCE";
void SetVariable(const std::string& value) {
#ifdef _WIN32
  ASSERT_TRUE(SetEnvironmentVariableA(kVariable, value.empty() ? nullptr : value.c_str()));
#else
  if (value.empty()) {
    ASSERT_EQ(unsetenv(kVariable), 0);
  } else {
    ASSERT_EQ(setenv(kVariable, value.c_str(), 1), 0);
  }
#endif
}

class LicenceLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("systemid-hpp-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    SetVariable("");
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST_F(LicenceLoadTest, TheFileNamedIsLoadedAndItsPathGiven) {
  const std::filesystem::path file = folder_ / "app.licence";
  { std::ofstream(file, std::ios::binary) << Full(); }
  SetVariable(file.string());
  const Licence licence = Licence::Load("systemid-hpp-test-absent.licence", kVariable,
                                        TheVendor().PublicKey(), OtherProduct());
  EXPECT_EQ(licence.outcome(), Outcome::other_product);
  EXPECT_EQ(licence.path().value(), file.string());
  EXPECT_EQ(licence.get("Feature", 0).value(), "export");

  // The same text opened: no file, no path.
  const Licence opened = Licence::Open(Full(), TheVendor().PublicKey(), OtherProduct());
  EXPECT_EQ(opened.outcome(), Outcome::other_product);
  EXPECT_EQ(opened.path().value(), "");
}

TEST_F(LicenceLoadTest, NoFileIsNotFoundWithThePlacesLookedIn) {
  const std::string missing = (folder_ / "missing.licence").string();
  SetVariable(missing);
  const Licence licence = Licence::Load("systemid-hpp-test-absent.licence", kVariable,
                                        TheVendor().PublicKey(), OtherProduct());
  EXPECT_EQ(licence.outcome(), Outcome::not_found);
  ASSERT_TRUE(licence);  // a handle, with the reason
  EXPECT_NE(licence.reason().value().find(missing + " (named by the environment variable "),
            std::string::npos)
      << licence.reason().value();
  EXPECT_EQ(licence.path().value(), "");
  // No variable (nullptr) and a file name with a folder: nothing is read.
  EXPECT_EQ(Licence::Load("a/b.licence", nullptr, TheVendor().PublicKey(), OtherProduct())
                .outcome(),
            Outcome::not_found);
}

}  // namespace
