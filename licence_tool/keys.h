// Keys: the passphrase that protects a private key.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sysid::licence_tool {

// The passphrase: the first line of its file, without the line end.
// nullopt (with a message, and the exit status in `code`) when unreadable
// or empty. Never printed.
std::optional<std::string> ReadPassphrase(std::string_view name, std::ostream& err, int& code);

}  // namespace sysid::licence_tool
