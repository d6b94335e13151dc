#include "licence_tool/keys/key_pair.h"

#include <optional>
#include <string>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/keys/keys.h"

namespace sysid::licence_tool {

int CheckKeyPair(const signature::PrivateKey& key, std::string_view keyName,
                 std::string_view shippedName, std::ostream& err) {
  const std::optional<std::string> shipped = ReadInput(shippedName, "public key", err);
  if (!shipped) return kExitNoInput;
  if (!signature::PublicKey::FromPem(*shipped)) {
    return Refuse(err, kExitRefused,
                  "The public key " + Quoted(shippedName) + " is not a P-256 public key in PEM form");
  }
  std::optional<std::string> ours;
  try {
    ours = Fingerprint(key.PublicKeyPem());
  } catch (const signature::SignatureError& error) {
    err << "The private key's public key could not be made: " << error.what() << "\n";
    return kExitSoftware;
  }
  const std::optional<std::string> theirs = Fingerprint(*shipped);
  if (!ours || !theirs) {
    err << "The fingerprints could not be made: the program ran short of memory or the "
        << "platform's library failed.\n";
    return kExitSoftware;
  }
  if (*ours != *theirs) {
    return Refuse(err, kExitRefused,
                  "The private key " + Quoted(keyName) + " (" + *ours +
                      ") is not the pair of the public key " + Quoted(shippedName) + " (" +
                      *theirs + ")");
  }
  return kExitOk;
}

}  // namespace sysid::licence_tool
