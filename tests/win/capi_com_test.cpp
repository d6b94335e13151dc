// The library on threads in each COM state, under Wine's own management
// service: it answers the same in all of them, leaves the thread's COM state
// as it found it, and answers the same when six threads call it at once.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sysid/capi/systemid.h"

namespace {

enum class Apartment { kNone, kSingleThreaded, kMultithreaded };

struct ApartmentCase {
  const char* label;
  Apartment apartment;
};

// What the thread's COM state is, told by what a new initialisation answers:
// S_OK when the thread had none, S_FALSE when it had this kind,
// RPC_E_CHANGED_MODE when it had the other kind. Each probe is undone.
HRESULT Probe(DWORD kind) {
  const HRESULT hr = CoInitializeEx(nullptr, kind);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr;
}

class ComStateTest : public ::testing::TestWithParam<ApartmentCase> {};

TEST_P(ComStateTest, AnswersAndLeavesTheThreadAsItWas) {
  const std::int64_t expectedCount = systemid_count();  // on the test's own thread
  std::int64_t count = -1;
  std::int64_t length = -1;
  HRESULT single = E_FAIL;
  HRESULT multi = E_FAIL;
  std::thread([&] {
    const Apartment apartment = GetParam().apartment;
    if (apartment == Apartment::kSingleThreaded) {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    if (apartment == Apartment::kMultithreaded) {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    count = systemid_count();
    length = systemid_compose(0, nullptr, 0);
    single = Probe(COINIT_APARTMENTTHREADED);
    multi = Probe(COINIT_MULTITHREADED);
    if (apartment != Apartment::kNone) CoUninitialize();
  }).join();

  EXPECT_EQ(count, expectedCount);
  EXPECT_GT(length, 0);
  switch (GetParam().apartment) {
    case Apartment::kNone:
      EXPECT_EQ(single, S_OK) << "the call left COM initialised";
      EXPECT_EQ(multi, S_OK);
      break;
    case Apartment::kSingleThreaded:
      EXPECT_EQ(single, S_FALSE) << "the thread lost its apartment";
      EXPECT_EQ(multi, RPC_E_CHANGED_MODE);
      break;
    case Apartment::kMultithreaded:
      EXPECT_EQ(single, RPC_E_CHANGED_MODE);
      EXPECT_EQ(multi, S_FALSE) << "the thread lost its apartment";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Apartments, ComStateTest,
    ::testing::Values(ApartmentCase{"NoCom", Apartment::kNone},
                      ApartmentCase{"SingleThreaded", Apartment::kSingleThreaded},
                      ApartmentCase{"Multithreaded", Apartment::kMultithreaded}),
    [](const auto& info) { return std::string(info.param.label); });

// The calls of one round, each checked against what the test's own thread
// read alone; a wrong answer is counted, a crash ends the test program.
struct Answers {
  std::int64_t count = 0;
  std::string id;  // the System Id of entry 0
};

int Disagreements(const Answers& expected) {
  int wrong = 0;
  if (systemid_count() != expected.count) ++wrong;
  std::array<char, 256> id{};
  if (systemid_compose(0, id.data(), id.size()) != static_cast<std::int64_t>(expected.id.size()) ||
      id.data() != expected.id) {
    ++wrong;
  }
  if (systemid_find(expected.id.c_str()) != 0) ++wrong;
  systemid_reading* reading = nullptr;
  if (systemid_read(&reading) != SYSTEMID_READ_OK || reading == nullptr ||
      reading->count != expected.count || reading->ids[0] != expected.id) {
    ++wrong;
  }
  systemid_free(reading);
  return wrong;
}

// Wine's management provider crashed when several threads queried it at
// once, and hung when the library made a multithreaded apartment for a call
// and ended it again; the library makes its queries one at a time, in the
// caller's apartment or a single-threaded one of its own. The threads start
// together, two in each COM state.
TEST(ConcurrentCallsTest, SixThreadsCallingAtOnceGetTheSameAnswers) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 15;
  Answers expected;
  expected.count = systemid_count();
  ASSERT_GT(expected.count, 0) << "Wine's service lists the computer name entry at least";
  std::array<char, 256> id{};
  ASSERT_GT(systemid_compose(0, id.data(), id.size()), 0);
  expected.id = id.data();

  std::vector<int> wrong(kThreads, 0);
  std::vector<HRESULT> comInit(kThreads, S_OK);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const DWORD kinds[] = {0, COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED};
      const DWORD kind = kinds[t % 3];
      if (kind != 0) comInit[t] = CoInitializeEx(nullptr, kind);
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) wrong[t] += Disagreements(expected);
      if (kind != 0 && SUCCEEDED(comInit[t])) CoUninitialize();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(comInit, std::vector<HRESULT>(kThreads, S_OK));
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
