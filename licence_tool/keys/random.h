// Random bytes from the operating system, for what the tool makes up that
// must not be guessed: order keys and the service's tokens. (Keys are made
// by the signing library itself.)
#pragma once

#include <cstdint>
#include <span>

namespace sysid::licence_tool {

// Fills `bytes` from the system's generator: getrandom (or /dev/urandom on
// a kernel without it) on Linux, BCryptGenRandom of System32 on Windows.
// False when it could not be had.
bool SystemRandom(std::span<std::uint8_t> bytes);

}  // namespace sysid::licence_tool
