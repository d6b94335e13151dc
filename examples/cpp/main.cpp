// A licensed program: it runs only with a valid licence for this computer,
// signed with the vendor's key. Start your own program from it.
//
// The licence is the file "example.licence", looked for (in this order) in
// the file the environment variable SYSTEMID_EXAMPLE_LICENCE names, in this
// program's own folder, in the user's licence folder of this vendor
// ($XDG_CONFIG_HOME/systemid-example/ or ~/.config/systemid-example/; on
// Windows %APPDATA%\systemid-example\) and in the computer's
// (/etc/systemid-example/; on Windows %PROGRAMDATA%\systemid-example\).
// Name the folder after yourself (kLicenceFolder), so that no other
// vendor's licence file of the same name is taken for yours.
//
// Your public key comes from vendor_key.hpp: put yours there. Issue
// licences with "systemid-licence issue --product "System Id Example" ...".
//
// Your revocation list, when you have one, is the file "revocations.txt"
// beside this program: ship the newest with each version (or fetch it from
// your server and store it there). A licence it names is refused (REVOKED);
// a list that does not verify with your key is refused too (TAMPERED), as is
// a file that is there but cannot be read. No file: no list.
//
// Build:  cmake -S . -B build && cmake --build build && build/licence_check
//         (-DCMAKE_CXX_FLAGS="-DALLOW_NAME_ONLY -DANY_SOURCE": see below)
// Prints: with a valid licence, three lines on stdout: who it is licensed
// to, the licence file, and the licence's features; otherwise why not, on
// stderr, ending with what to do next (this computer's System Ids to send
// to the vendor, or the licence to have renewed).
// Exit status: 0 licensed, 1 not licensed, 2 out of memory.
#include <systemid.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#endif

#include "vendor_key.hpp"  // kVendorPublicKey

namespace {

constexpr char kProduct[] = "System Id Example";                // the licence's Product
constexpr char kLicenceFile[] = "example.licence";              // the licence file's name
constexpr char kLicenceVariable[] = "SYSTEMID_EXAMPLE_LICENCE";  // names another licence file
constexpr char kLicenceFolder[] = "systemid-example";           // the vendor's own licence folder
constexpr std::int64_t kReleaseDate = 1796083200;               // this version's release: 2026-12-01
constexpr char kRevocationsFile[] = "revocations.txt";          // the vendor's list, beside the program

// ALLOW_NAME_ONLY also accepts a licence for the computer name alone
// (entry 0), which any computer can be given.
#ifdef ALLOW_NAME_ONLY
constexpr unsigned kNameOnlyFlag = systemid::kAllowNameOnly;
#else
constexpr unsigned kNameOnlyFlag = 0;
#endif
// ANY_SOURCE accepts network adapters that were not read from the operating
// system itself, as in the tests' made-up machines. A real program leaves it
// off.
#ifdef ANY_SOURCE
constexpr unsigned kAnySourceFlag = systemid::kAnySource;
#else
constexpr unsigned kAnySourceFlag = 0;
#endif

// This program's own file; empty when it cannot be told.
std::filesystem::path ProgramFile() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
#else
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
#endif
}

// The list could not be read.
struct Unreadable {};

// The vendor's revocation list, the file kRevocationsFile in this program's
// own folder; nullopt when there is no such file (no list). Throws
// Unreadable when it is there but cannot be read, std::bad_alloc when
// memory runs out.
std::optional<std::string> Revocations() {
  const std::filesystem::path program = ProgramFile();
  if (program.empty()) throw Unreadable();
  const std::filesystem::path path = program.parent_path() / kRevocationsFile;
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) {
    if (errno == ENOENT) return std::nullopt;
    throw Unreadable();
  }
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw Unreadable();
  return text;
}

// A valid licence: whom it is for, its file and its features.
void PrintLicence(const systemid::Licence& licence) {
  const systemid::Text licensee = licence.get("Licensee");
  std::cout << (licensee ? "Licensed to " + licensee.value() + "." : std::string("Licensed."))
            << '\n';
  std::cout << "Licence file: " << licence.path().value() << '\n';
  std::string features;
  for (std::int64_t index = 0;; ++index) {  // every Feature line, in order
    const systemid::Text feature = licence.get("Feature", index);
    if (!feature) break;
    features += ' ' + feature.value();
  }
  std::cout << "Features:" << (features.empty() ? std::string(" none") : features) << '\n';
}

int Run() {
  systemid::LicenceOptions options;
  options.product = kProduct;
  options.release_date = kReleaseDate;
  options.flags = kNameOnlyFlag | kAnySourceFlag;
  options.folder = kLicenceFolder;
  // The vendor's revocation list: none without the file, but a file that is
  // there and cannot be read is no reason to run without it.
  try {
    options.revocations = Revocations();
  } catch (const Unreadable&) {
    std::cerr << "The revocation list " << kRevocationsFile
              << " beside this program could not be read: reinstall the program.\n";
    return 1;
  }
  // Finds the licence file, checks its signature, the revocation list,
  // dates and product and reads this computer once; the handle closes
  // itself.
  const systemid::Licence licence =
      systemid::Licence::Load(kLicenceFile, kLicenceVariable, kVendorPublicKey, options);
  if (licence.outcome() == systemid::Outcome::out_of_memory) throw std::bad_alloc();
  if (licence.valid()) {
    PrintLicence(licence);
    return 0;
  }
  // Why not, and this computer's System Ids.
  std::cerr << licence.reason().value();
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
