// The C interface of the System Id library: the same derivation the programs
// use, behind functions that throw nothing.
#include "sysid/capi/systemid.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "sysid/platform.h"
#include "sysid/system_id.h"
#include "sysid/text.h"
#include "sysid/version.h"

namespace {

// Everything one call needs: the thread prepared for the adapter query, and
// the platform's source.
struct Call {
  sysid::CallScope thread;
  std::unique_ptr<sysid::SystemSource> source = sysid::MakePlatformSource();
};

}  // namespace

extern "C" {

int64_t systemid_count(void) {
  try {
    Call call;
    sysid::AdapterAddressList adapters;
    sysid::ListAdapterAddresses(adapters, *call.source);
    return static_cast<int64_t>(adapters.size());
  } catch (...) {
    return 0;  // nothing could be listed
  }
}

int64_t systemid_compose(int64_t index, char* buffer, size_t size) {
  if (buffer == nullptr) size = 0;
  try {
    Call call;
    const std::string id = sysid::ToUtf8(sysid::ComposeSystemId(index, *call.source));
    if (size > 0) {
      const std::size_t copied = std::min(id.size(), size - 1);
      std::memcpy(buffer, id.data(), copied);
      buffer[copied] = '\0';
    }
    return static_cast<int64_t>(id.size());
  } catch (...) {
    if (size > 0) buffer[0] = '\0';
    return -1;
  }
}

int64_t systemid_find(const char* id) {
  // What can never match is told apart without reading the adapters.
  if (id == nullptr || !sysid::CanMatchSystemId(id)) return -1;
  try {
    Call call;
    sysid::AdapterAddressList adapters;
    sysid::ListAdapterAddresses(adapters, *call.source);
    if (adapters.empty()) return -2;
    return sysid::FindSystemId(adapters, sysid::ReadComputerName(*call.source), id);
  } catch (...) {
    return -2;
  }
}

const char* systemid_version(void) { return SYSTEMID_VERSION; }

}  // extern "C"
