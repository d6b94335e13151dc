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
  // With kNotThisComputer: a System-Id of the licence is this computer's
  // entry 0 (the computer name alone), which counts only when allowed.
  bool nameOnlyMatched = false;
};

struct CheckOptions {
  // Accept a reading that did not come from the operating system itself.
  bool anySource = false;
  // Accept a match on entry 0 alone: the computer name, which any computer
  // can be given.
  bool allowNameOnly = false;
};

// Checks `text` with the public key `publicKeyPem`, for `product`, at `now`
// (seconds since 1970 UTC): key, form, signature, product, clock and dates,
// then the machine, which `readMachine` reads once, only when everything
// else holds. Without `options.anySource` a reading that did not come from
// the operating system itself is kUntrustedMachine. The licence's Ids are
// matched against the adapters' entries first; entry 0 alone counts only
// with `options.allowNameOnly`. Throws std::bad_alloc only.
Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, const CheckOptions& options,
              const std::function<MachineReading()>& readMachine);

}  // namespace sysid::licence
