// The C interface of the System Id library: the same derivation the programs
// use, behind functions that throw nothing. Each call makes one reading of
// the machine and answers from it; an incomplete reading is never taken for
// a machine with fewer adapters.
#include "sysid/capi/systemid.h"

#include "sysid/capi/reading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "sysid/platform.h"
#include "sysid/system_id.h"
#include "sysid/text.h"
#include "sysid/thread_scope.h"
#include "sysid/version.h"

namespace sysid::capi {

MachineReading ReadThisMachine() {
  // Declared first, so that it is destroyed last, after the source and once the result has been
  // built.
  const CallScope thread;
  const std::unique_ptr<SystemSource> source = MakePlatformSource();
  return ReadMachine(*source);
}

// The result is the whole length, whatever was copied, so a result of `size` or more means the
// text was cut. SystemIdInvalid (15 characters) into 8 bytes leaves SystemI and the terminator,
// and returns 15. With size 0 the buffer is not touched and may be null.
std::int64_t CopyOut(std::string_view text, char* buffer, std::size_t size) noexcept {
  if (size > 0) {
    const std::size_t copied = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), copied);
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
  // Reached by a value outside the enumeration, which still counts as a failure.
  return SYSTEMID_READ_QUERY_FAILED;
}

}  // namespace

extern "C" {

int64_t systemid_count(void) {
  try {
    const sysid::MachineReading reading = ReadThisMachine();
    // An incomplete reading gives the same 0 as a machine with no adapters; systemid_read tells
    // the two apart by its cause.
    return reading.complete() ? static_cast<int64_t>(reading.adapters.size()) : 0;
  } catch (...) {
    return 0;  // nothing could be listed
  }
}

int64_t systemid_compose(int64_t index, char* buffer, size_t size) {
  // A null buffer becomes a plain question for the length, and the catch below then writes
  // nothing.
  if (buffer == nullptr) size = 0;
  try {
    const sysid::MachineReading reading = ReadThisMachine();
    // Thrown to reach the catch below: a shortage gives -1 and an empty text, while other failed
    // readings and an index without an Id give the text SystemIdInvalid.
    if (reading.failure == sysid::ReadingFailure::kShortOfResources) throw std::bad_alloc();
    if (!reading.complete()) return CopyOut("SystemIdInvalid", buffer, size);
    const std::optional<std::u16string> id =
        sysid::SystemIdOfEntry(reading.adapters, index, reading.computerName);
    if (!id) return CopyOut("SystemIdInvalid", buffer, size);
    return CopyOut(sysid::ToUtf8(*id), buffer, size);
  } catch (...) {
    if (size > 0) buffer[0] = '\0';
    return -1;
  }
}

int64_t systemid_find(const char* id) {
  // What can never match is told apart without reading the adapters.
  if (id == nullptr || !sysid::CanMatchSystemId(id)) return -1;
  try {
    const sysid::MachineReading reading = ReadThisMachine();
    // An incomplete reading might lack the very adapter the Id names, so it gives -2 (no answer)
    // and not the -1 of an Id that cannot match.
    if (!reading.complete()) return -2;
    return sysid::FindSystemId(reading.adapters, reading.computerName, id);
  } catch (...) {
    return -2;  // no answer: never "not this computer"
  }
}

const char* systemid_version(void) { return SYSTEMID_VERSION; }

// The reading lives in one block: the structure, the two pointer arrays,
// then the texts, so that one free() releases it all.
int systemid_read(systemid_reading** out) {
  if (out == nullptr) return SYSTEMID_READ_NO_OUTPUT;
  *out = nullptr;
  try {
    const sysid::MachineReading reading = ReadThisMachine();
    if (!reading.complete()) return CauseOf(reading.failure);
    const std::size_t count = reading.adapters.size();
    // With 2 adapters the name is at 0, the addresses at 1 and 2, the Ids at 3 and 4, which is
    // where texts[1 + i] and texts[1 + count + i] look below.
    std::vector<std::string> texts;  // name, addresses, then Ids
    texts.reserve(1 + 2 * count);
    texts.push_back(sysid::ToUtf8(reading.computerName));
    for (const std::u16string& address : reading.adapters) texts.push_back(sysid::ToUtf8(address));
    for (std::size_t i = 0; i < count; ++i) {
      texts.push_back(sysid::ToUtf8(
          *sysid::SystemIdOfEntry(reading.adapters, static_cast<int64_t>(i), reading.computerName)));
    }
    // The sizes are added up in full before the one allocation, terminators included. The arrays
    // come before the texts because pointers need alignment and characters do not.
    std::size_t bytes = sizeof(systemid_reading) + 2 * count * sizeof(const char*);
    for (const std::string& text : texts) bytes += text.size() + 1;

    void* block = std::malloc(bytes);
    if (block == nullptr) return SYSTEMID_READ_SHORT_OF_RESOURCES;
    auto* result = static_cast<systemid_reading*>(block);
    auto** addresses = reinterpret_cast<const char**>(result + 1);
    const char** ids = addresses + count;
    char* next = reinterpret_cast<char*>(ids + count);
    // `next` moves past the terminator with each text, so the texts must take up the same lengths
    // that were summed above.
    const auto place = [&next](const std::string& text) {
      char* const start = next;
      std::memcpy(start, text.c_str(), text.size() + 1);
      next += text.size() + 1;
      return start;
    };
    result->count = static_cast<int64_t>(count);
    result->computer_name = place(texts[0]);
    for (std::size_t i = 0; i < count; ++i) addresses[i] = place(texts[1 + i]);
    for (std::size_t i = 0; i < count; ++i) ids[i] = place(texts[1 + count + i]);
    result->addresses = addresses;
    result->ids = ids;
    *out = result;
    return SYSTEMID_READ_OK;
  } catch (...) {
    return SYSTEMID_READ_SHORT_OF_RESOURCES;  // only allocation can fail here
  }
}

// The name, arrays and texts lie inside this block, so pointers taken from the reading end with
// it. A null reading is allowed.
void systemid_free(systemid_reading* reading) { std::free(reading); }

const char* systemid_read_failure_text(int cause) {
  switch (cause) {
    case SYSTEMID_READ_OK: return "";
    case SYSTEMID_READ_QUERY_FAILED:
      // data() of a view serves as a C string here, so these texts must end in a null character
      // and outlive the call.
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
