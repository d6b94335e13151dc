// A licensed program: it runs only with a valid licence for this computer,
// signed with the vendor's key. Start your own program from it.
//
// The licence is the file "example.licence", looked for (in this order) in
// the file the environment variable SYSTEMID_EXAMPLE_LICENCE names, in this
// program's own folder, in the user's licence folder ($XDG_CONFIG_HOME/systemid/
// or ~/.config/systemid/; on Windows %APPDATA%\SystemId\) and in the
// computer's (/etc/systemid/; on Windows %PROGRAMDATA%\SystemId\).
//
// Your public key comes from vendor_key.h, the C example's (../c, which
// CMakeLists.txt adds to the include path): put yours there. Issue licences
// with "systemid-licence issue --product "System Id Example" ...".
//
// Build:  cmake -S . -B build && cmake --build build && build/licence_check
//         (-DCMAKE_CXX_FLAGS="-DALLOW_NAME_ONLY -DANY_SOURCE": see below)
// Prints: with a valid licence, three lines on stdout: who it is licensed
// to, the licence file, and the licence's features; otherwise why not, on
// stderr (which includes this computer's System Ids to send to the vendor).
// Exit status: 0 licensed, 1 not licensed, 2 out of memory.
#include <systemid.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "vendor_key.h"  // VENDOR_PUBLIC_KEY (../c/vendor_key.h)

namespace {

constexpr char kProduct[] = "System Id Example";                // the licence's Product
constexpr char kLicenceFile[] = "example.licence";              // the licence file's name
constexpr char kLicenceVariable[] = "SYSTEMID_EXAMPLE_LICENCE";  // names another licence file
constexpr std::int64_t kReleaseDate = 1796083200;               // this version's release: 2026-12-01

// ALLOW_NAME_ONLY also accepts a licence for the computer name alone
// (entry 0), which any computer can be given.
#ifdef ALLOW_NAME_ONLY
constexpr unsigned kNameOnlyFlag = SYSTEMID_LICENCE_ALLOW_NAME_ONLY;
#else
constexpr unsigned kNameOnlyFlag = 0;
#endif
// ANY_SOURCE accepts network adapters that were not read from the operating
// system itself, as in the tests' made-up machines. A real program leaves it
// off.
#ifdef ANY_SOURCE
constexpr unsigned kAnySourceFlag = SYSTEMID_LICENCE_ANY_SOURCE;
#else
constexpr unsigned kAnySourceFlag = 0;
#endif

// The licence the library found and checked, closed when it goes.
struct LicenceCloser {
  void operator()(systemid_licence* licence) const { systemid_licence_close(licence); }
};
using Licence = std::unique_ptr<systemid_licence, LicenceCloser>;

// A text the library writes as snprintf does: the length first, then the
// text; nothing when it gives none (a negative length). Throws
// std::bad_alloc when memory runs out.
template <typename Get>
std::optional<std::string> TextOf(Get get) {
  const std::int64_t length = get(nullptr, 0);
  if (length < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  get(text.data(), text.size());
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<std::string> Field(const systemid_licence* licence, const char* field,
                                 std::int64_t index) {
  return TextOf([&](char* buffer, std::size_t size) {
    return systemid_licence_get(licence, field, index, buffer, size);
  });
}

// A valid licence: whom it is for, its file and its features.
void PrintLicence(const systemid_licence* licence) {
  const std::optional<std::string> licensee = Field(licence, "Licensee", 0);
  std::cout << (licensee ? "Licensed to " + *licensee + "." : std::string("Licensed.")) << '\n';
  const std::optional<std::string> path = TextOf([&](char* buffer, std::size_t size) {
    return systemid_licence_path(licence, buffer, size);
  });
  std::cout << "Licence file: " << path.value_or("") << '\n';
  std::string features;
  for (std::int64_t index = 0;; ++index) {  // every Feature line, in order
    const std::optional<std::string> feature = Field(licence, "Feature", index);
    if (!feature) break;
    features += ' ' + *feature;
  }
  std::cout << "Features:" << (features.empty() ? std::string(" none") : features) << '\n';
}

int Run() {
  systemid_licence_options options{};
  options.size = sizeof options;
  options.product = kProduct;
  options.now = SYSTEMID_NOW;
  options.release_date = kReleaseDate;
  options.flags = kNameOnlyFlag | kAnySourceFlag;
  // Finds the licence file, checks its signature, dates and product and
  // reads this computer once.
  systemid_licence* opened = nullptr;
  const int outcome =
      systemid_licence_load(kLicenceFile, kLicenceVariable, VENDOR_PUBLIC_KEY, &options, &opened);
  if (outcome == SYSTEMID_OUT_OF_MEMORY) throw std::bad_alloc();
  const Licence licence(opened);
  if (outcome == SYSTEMID_LICENCE_VALID) {
    PrintLicence(licence.get());
    return 0;
  }
  // Why not, and this computer's System Ids.
  std::cerr << TextOf([&](char* buffer, std::size_t size) {
                 return systemid_licence_reason(licence.get(), buffer, size);
               }).value_or("");
  return 1;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    std::cerr << "Out of memory.\n";
    return 2;
  }
}
