// Issues licences for the tests with this project's own signing code, on
// Linux (libcrypto) and on Windows (CNG), so that a licence issued on one
// can be checked on the other.
//
// Usage: licence_signer keygen PRIVATE-FILE PUBLIC-FILE
//          a new key pair; the private key is written mode 0600 (Linux).
//        licence_signer sign PRIVATE-FILE FIELDS-FILE OUT-FILE
//          FIELDS-FILE holds "Name: value" lines; OUT-FILE gets the licence.
// Exit: 0 done, 1 failed (the reason on stderr), 64 wrong command line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "sysid/licence.h"
#include "sysid/signature.h"

namespace {

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` to `path`; a private key only for its owner.
bool WriteFile(const char* path, const std::string& text, bool secret) {
#ifndef _WIN32
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, secret ? 0600 : 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
#else
  (void)secret;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
#endif
}

int Fail(const std::string& why) {
  std::cerr << "licence_signer: " << why << "\n";
  return 1;
}

int Sign(const char* privatePath, const char* fieldsPath, const char* outPath) {
  const std::optional<std::string> pem = ReadFile(privatePath);
  const std::optional<std::string> text = ReadFile(fieldsPath);
  if (!pem || !text) return Fail("a file could not be read");
  std::string error;
  const std::optional<sysid::signature::PrivateKey> key =
      sysid::signature::PrivateKey::FromPem(*pem, std::nullopt, error);
  if (!key) return Fail(error);
  std::vector<sysid::licence::Field> fields;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) return Fail("a line is not \"Name: value\"");
    fields.push_back({line.substr(0, colon), line.substr(colon + 2)});
  }
  if (!sysid::licence::CheckFields(fields, error)) return Fail(error);
  const std::string signedBytes = sysid::licence::SignedBytes(fields);
  const std::vector<std::uint8_t> signature = key->Sign(
      std::span(reinterpret_cast<const std::uint8_t*>(signedBytes.data()), signedBytes.size()));
  if (!WriteFile(outPath, sysid::licence::Format(fields, signature), false)) {
    return Fail("the licence could not be written");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "keygen" && argc == 4) {
      const sysid::signature::PrivateKey key = sysid::signature::PrivateKey::Generate();
      if (!WriteFile(argv[2], key.ToPem(std::nullopt), true) ||
          !WriteFile(argv[3], key.PublicKeyPem(), false)) {
        return Fail("a key file could not be written");
      }
      return 0;
    }
    if (command == "sign" && argc == 5) return Sign(argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  std::cerr << "usage: licence_signer keygen PRIVATE PUBLIC\n"
               "       licence_signer sign PRIVATE FIELDS OUT\n";
  return 64;
}
