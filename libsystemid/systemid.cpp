// The C interface of the System Id library: the same derivation the programs
// use, behind functions that throw nothing and need no exception inside to
// say that memory ran out. Each call makes one reading of the machine and
// answers from it; an incomplete reading is never taken for a machine with
// fewer adapters.
#include "libsystemid/systemid.h"

#include "libsystemid/reading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sysid/machine/platform.h"
#include "sysid/machine/reading.h"
#include "sysid/id/text.h"
#include "sysid/machine/thread_scope.h"
#include "sysid/version.h"

namespace sysid::capi {

void ReadThisMachine(FlatReading& reading) noexcept {
  try {
    const CallScope thread;
    ReadPlatformMachine(reading);
  } catch (...) {
    // The thread could not be prepared for the query (Windows: COM).
    reading = FlatReading();
    reading.failure = ReadingFailure::kQueryFailed;
  }
}

std::int64_t CopyOut(std::string_view text, char* buffer, std::size_t size) noexcept {
  if (size > 0) {
    const std::size_t copied = std::min(text.size(), size - 1);
    // An empty view may have no data at all (a closed licence's reason):
    // memcpy is not to be given a null pointer, even for no bytes.
    if (copied > 0) std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<std::int64_t>(text.size());
}

}  // namespace sysid::capi

namespace {

using sysid::capi::CopyOut;
using sysid::capi::ReadThisMachine;

int CauseOf(sysid::ReadingFailure failure) {
  switch (failure) {
    case sysid::ReadingFailure::kNone: return SYSTEMID_READ_OK;
    case sysid::ReadingFailure::kQueryFailed: return SYSTEMID_READ_QUERY_FAILED;
    case sysid::ReadingFailure::kFailedPartWay: return SYSTEMID_READ_FAILED_PART_WAY;
    case sysid::ReadingFailure::kNameUnreadable: return SYSTEMID_READ_NAME_UNREADABLE;
    case sysid::ReadingFailure::kShortOfResources: return SYSTEMID_READ_SHORT_OF_RESOURCES;
  }
  return SYSTEMID_READ_QUERY_FAILED;
}

constexpr std::string_view kInvalid = "SystemIdInvalid";

}  // namespace

extern "C" {

int64_t systemid_count(void) {
  sysid::FlatReading reading;
  ReadThisMachine(reading);
  return reading.complete() ? static_cast<int64_t>(reading.entries()) : 0;
}

int64_t systemid_compose(int64_t index, char* buffer, size_t size) {
  if (buffer == nullptr) size = 0;
  sysid::FlatReading reading;
  ReadThisMachine(reading);
  sysid::ComposedId id;
  if (reading.failure == sysid::ReadingFailure::kShortOfResources) {
    // nothing to answer with
  } else if (!reading.complete() || index < 0 ||
             static_cast<uint64_t>(index) >= reading.entries()) {
    return CopyOut(kInvalid, buffer, size);
  } else if (id.Compose(reading.address(static_cast<std::size_t>(index)), reading.computerName()) && id.MakeUtf8()) {
    return CopyOut(id.utf8(), buffer, size);
  }
  if (size > 0) buffer[0] = '\0';
  return SYSTEMID_OUT_OF_MEMORY;
}

int64_t systemid_find(const char* id) {
  // What can never match is told apart without reading the adapters.
  if (id == nullptr || !sysid::CanMatchSystemId(id)) return SYSTEMID_NO_MATCH;
  sysid::FlatReading reading;
  ReadThisMachine(reading);
  if (!reading.complete()) return SYSTEMID_UNREADABLE;
  sysid::ComposedId composed;
  for (std::size_t entry = 0; entry < reading.entries(); ++entry) {
    // No room to compose: no answer, never "not this computer".
    if (!composed.Compose(reading.address(entry), reading.computerName())) return SYSTEMID_UNREADABLE;
    if (sysid::SameSystemIdAs(id, composed.utf16())) return static_cast<int64_t>(entry);
  }
  return SYSTEMID_NO_MATCH;
}

int64_t systemid_reading_find(const systemid_reading* reading, const char* id) {
  // As systemid_find: what can never match is told apart first.
  if (id == nullptr || !sysid::CanMatchSystemId(id)) return SYSTEMID_NO_MATCH;
  if (reading == nullptr) return SYSTEMID_UNREADABLE;
  for (int64_t entry = 0; entry < reading->count; ++entry) {
    if (sysid::SameSystemIdAs(id, std::string_view(reading->ids[entry]))) return entry;
  }
  return SYSTEMID_NO_MATCH;
}

const char* systemid_version(void) { return SYSTEMID_VERSION; }

int systemid_interface_version(void) { return SYSTEMID_INTERFACE_VERSION; }

// The reading lives in one block: the structure, the two pointer arrays,
// then the texts, so that one free() releases it all. Each Id is composed
// twice, once to measure the block and once to fill it, rather than kept.
int systemid_read(systemid_reading** out) {
  if (out == nullptr) return SYSTEMID_READ_NO_OUTPUT;
  *out = nullptr;
  sysid::FlatReading reading;
  ReadThisMachine(reading);
  if (!reading.complete()) return CauseOf(reading.failure);
  const std::size_t count = reading.entries();
  sysid::ComposedId id;
  std::size_t bytes = sizeof(systemid_reading) + 2 * count * sizeof(const char*) +
                      sysid::Utf8Length(reading.computerName()) + 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (!id.Compose(reading.address(i), reading.computerName())) return SYSTEMID_READ_SHORT_OF_RESOURCES;
    bytes += sysid::Utf8Length(reading.address(i)) + 1 + sysid::Utf8Length(id.utf16()) + 1;
  }

  void* block = std::malloc(bytes);
  if (block == nullptr) return SYSTEMID_READ_SHORT_OF_RESOURCES;
  auto* result = static_cast<systemid_reading*>(block);
  auto** addresses = reinterpret_cast<const char**>(result + 1);
  const char** ids = addresses + count;
  char* next = reinterpret_cast<char*>(ids + count);
  const auto place = [&next](std::u16string_view text) {
    char* const start = next;
    next = sysid::ToUtf8Into(text, next);
    *next++ = '\0';
    return start;
  };
  result->count = static_cast<int64_t>(count);
  result->computer_name = place(reading.computerName());
  for (std::size_t i = 0; i < count; ++i) addresses[i] = place(reading.address(i));
  for (std::size_t i = 0; i < count; ++i) {
    if (!id.Compose(reading.address(i), reading.computerName())) {  // the room it took the first time
      std::free(block);
      return SYSTEMID_READ_SHORT_OF_RESOURCES;
    }
    ids[i] = place(id.utf16());
  }
  result->addresses = addresses;
  result->ids = ids;
  *out = result;
  return SYSTEMID_READ_OK;
}
void systemid_free(systemid_reading* reading) { std::free(reading); }

const char* systemid_read_failure_text(int cause) {
  switch (cause) {
    case SYSTEMID_READ_OK: return "";
    case SYSTEMID_READ_QUERY_FAILED:
      return sysid::ReadingFailureText(sysid::ReadingFailure::kQueryFailed).data();
    case SYSTEMID_READ_FAILED_PART_WAY:
      return sysid::ReadingFailureText(sysid::ReadingFailure::kFailedPartWay).data();
    case SYSTEMID_READ_NAME_UNREADABLE:
      return sysid::ReadingFailureText(sysid::ReadingFailure::kNameUnreadable).data();
    case SYSTEMID_READ_SHORT_OF_RESOURCES:
      return sysid::ReadingFailureText(sysid::ReadingFailure::kShortOfResources).data();
    case SYSTEMID_READ_NO_OUTPUT: return "No place for the reading was given.";
    default: return "The network adapters could not be read.";
  }
}

}  // extern "C"
