// A signed licence checked against one reading of this machine: what the
// library and the licence tool both answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "sysid/licence.h"
#include "sysid/system_id.h"

namespace sysid::licence {

struct Verdict {
  Outcome outcome = Outcome::kMalformed;
  // Whenever the licence could be parsed.
  std::optional<Licence> licence;
  // The reading of the machine, when the checks got that far.
  std::optional<MachineReading> reading;
  // With kValid: which of the licence's System-Id values matched (an index
  // into licence->systemIds) and which entry of the reading gave it.
  std::size_t matchedId = 0;
  std::int64_t matchedEntry = -1;
};

// Checks `text` with the public key `publicKeyPem`, for `product`, at `now`
// (seconds since 1970 UTC): key, form, signature, product, clock and dates,
// then the machine, which `readMachine` reads once, only when everything
// else holds. Without `anySource` a reading that did not come from the
// operating system itself is kUntrustedMachine. Throws std::bad_alloc only.
Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, bool anySource,
              const std::function<MachineReading()>& readMachine);

}  // namespace sysid::licence
