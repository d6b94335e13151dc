#include "sysid/licence_check.h"

#include "sysid/signature.h"
#include "sysid/text.h"

namespace sysid::licence {

Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, bool anySource,
              const std::function<MachineReading()>& readMachine) {
  Verdict verdict;
  const std::optional<signature::PublicKey> key = signature::PublicKey::FromPem(publicKeyPem);
  Verifier verify;
  if (key) {
    verify = [&key](std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
      return key->Verify(message, signature);
    };
  }
  Licence parsed;
  verdict.outcome = CheckAllButMachine(text, verify, product, now, &parsed);
  if (verdict.outcome != Outcome::kMalformed && verdict.outcome != Outcome::kBadKey) {
    verdict.licence = std::move(parsed);
  }
  if (verdict.outcome != Outcome::kValid) return verdict;

  // The machine: one reading, which must be complete and, unless any source
  // will do, come from the operating system itself.
  const MachineReading& reading = verdict.reading.emplace(readMachine());
  if (!reading.complete()) {
    verdict.outcome = Outcome::kAdaptersUnreadable;
    return verdict;
  }
  if (!anySource && !reading.trusted()) {
    verdict.outcome = Outcome::kUntrustedMachine;
    return verdict;
  }
  const std::vector<std::string>& ids = verdict.licence->systemIds;
  for (std::size_t entry = 0; entry < reading.adapters.size(); ++entry) {
    const std::string id = ToUtf8(*SystemIdOfEntry(
        reading.adapters, static_cast<std::int64_t>(entry), reading.computerName));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (SameSystemId(ids[i], id)) {
        verdict.matchedId = i;
        verdict.matchedEntry = static_cast<std::int64_t>(entry);
        return verdict;  // still kValid
      }
    }
  }
  verdict.outcome = Outcome::kNotThisComputer;
  return verdict;
}

}  // namespace sysid::licence
