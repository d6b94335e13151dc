// Whether a private key is the pair of the public key shipped with the
// program (issue --public-key).
#pragma once

#include <ostream>
#include <string_view>

#include "sysid/crypto/signature.h"

namespace sysid::licence_tool {

// kExitOk when `key` (from the file `keyName`) is the pair of the public
// key in the file `shippedName`; else the exit status, with one line on
// `err` naming both files and their fingerprints (65), or why the public
// key could not be read (66) or used (65).
int CheckKeyPair(const signature::PrivateKey& key, std::string_view keyName,
                 std::string_view shippedName, std::ostream& err);

}  // namespace sysid::licence_tool
