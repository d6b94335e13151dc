#include "sysid/licence_check.h"

#include "sysid/signature.h"
#include "sysid/text.h"

namespace sysid::licence {

Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, const CheckOptions& options,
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
  if (!options.anySource && !reading.trusted()) {
    verdict.outcome = Outcome::kUntrustedMachine;
    return verdict;
  }
  // The adapters' entries first, then entry 0 (the computer name alone).
  // An adapter without an address gives entry 0's Id too: that is the
  // computer name alone as well.
  const std::vector<std::string>& ids = verdict.licence->systemIds;
  const std::size_t entries = reading.adapters.size();
  const auto idOf = [&reading](std::size_t entry) {
    return ToUtf8(*SystemIdOfEntry(reading.adapters, static_cast<std::int64_t>(entry),
                                   reading.computerName));
  };
  const std::string nameAlone = idOf(0);
  for (std::size_t n = 1; n <= entries; ++n) {
    const std::size_t entry = n % entries;
    const std::string id = entry == 0 ? nameAlone : idOf(entry);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!SameSystemId(ids[i], id)) continue;
      if (!options.allowNameOnly && (entry == 0 || SameSystemId(id, nameAlone))) {
        verdict.nameOnlyMatched = true;
        break;
      }
      verdict.matchedId = i;
      verdict.matchedEntry = static_cast<std::int64_t>(entry);
      return verdict;  // still kValid
    }
  }
  verdict.outcome = Outcome::kNotThisComputer;
  return verdict;
}

}  // namespace sysid::licence
