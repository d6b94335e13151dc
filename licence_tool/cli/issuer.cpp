#include "licence_tool/cli/issuer.h"

#include <cstdlib>
#include <iterator>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

#ifdef _WIN32

std::string UserName() {
  wchar_t name[256 + 1];
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetUserNameW(name, &size) || size <= 1) return "unknown-user";
  return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), size - 1));
}

std::string HostName() {
  wchar_t name[256 + 1];
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) {
    return "unknown-host";
  }
  return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), size));
}

#else

std::string UserName() {
  const uid_t uid = geteuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  // A user the password database does not know (a container's, say).
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "uid-" + DecimalText(static_cast<long long>(uid));
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown-host";
  return name;
}

#endif

}  // namespace

std::string DefaultIssuer() { return UserName() + "@" + HostName(); }

std::optional<std::string> IssuerOf(const Options& options, std::ostream& err) {
  const std::optional<std::string_view> given = options.One("--issuer");
  if (!given) return DefaultIssuer();
  return OneLineOption("--issuer", *given, err);
}

}  // namespace sysid::licence_tool
