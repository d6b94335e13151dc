// The library on threads in each COM state: it answers the same in all of
// them, and leaves the thread's COM state as it found it.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

}  // namespace
