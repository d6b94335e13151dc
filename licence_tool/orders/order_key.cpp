#include "licence_tool/orders/order_key.h"

#include <array>
#include <cstdint>
#include <span>

#include "licence_tool/cli/files.h"
#include "licence_tool/keys/random.h"

namespace sysid::licence_tool {

namespace {

// The 32 symbols, then the 5 that a check symbol may be besides.
constexpr std::string_view kSymbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ*~$=U";
constexpr std::size_t kBase = 32;
constexpr std::size_t kCheckModulus = 37;

// The value of the symbol `c` as Crockford decodes it; -1 for none. The
// check-only symbols (* ~ $ = U) are 32 to 36.
int ValueOf(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'O') c = '0';
  if (c == 'I' || c == 'L') c = '1';
  const std::size_t at = kSymbols.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The check symbol of the values `symbols`: their number mod 37.
char CheckSymbol(std::span<const int> symbols) {
  std::size_t remainder = 0;
  for (const int value : symbols) {
    remainder = (remainder * kBase + static_cast<std::size_t>(value)) % kCheckModulus;
  }
  return kSymbols[remainder];
}

// The key of the values `symbols` as it is written: groups of four, then
// the check symbol.
std::string KeyText(std::span<const int> symbols) {
  std::string key;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && i % 4 == 0) key += '-';
    key += kSymbols[static_cast<std::size_t>(symbols[i])];
  }
  return key + '-' + CheckSymbol(symbols);
}

}  // namespace

std::optional<std::string> NewOrderKey() {
  std::array<std::uint8_t, kOrderKeySymbols> random{};
  if (!SystemRandom(random)) return std::nullopt;
  std::array<int, kOrderKeySymbols> symbols{};
  // 256 is a multiple of 32: each symbol is as likely as any other.
  for (std::size_t i = 0; i < symbols.size(); ++i) symbols[i] = random[i] % kBase;
  return KeyText(symbols);
}

KeyRead ReadOrderKey(std::string_view typed, std::string& key) {
  std::array<int, kOrderKeySymbols + 1> symbols{};
  std::size_t count = 0;
  for (const char c : typed) {
    if (c == '-' || c == ' ' || c == '\t') continue;
    const int value = ValueOf(c);
    if (value < 0 || count == symbols.size()) return KeyRead::kNotAKey;
    symbols[count++] = value;
  }
  if (count != symbols.size()) return KeyRead::kNotAKey;
  const std::span<const int> body(symbols.data(), kOrderKeySymbols);
  for (const int value : body) {
    if (value >= static_cast<int>(kBase)) return KeyRead::kNotAKey;
  }
  if (kSymbols[static_cast<std::size_t>(symbols.back())] != CheckSymbol(body)) {
    return KeyRead::kTypo;
  }
  key = KeyText(body);
  return KeyRead::kOk;
}

std::optional<std::string> OrderKeyOption(std::string_view typed, std::ostream& err) {
  std::string key;
  switch (ReadOrderKey(typed, key)) {
    case KeyRead::kOk:
      return key;
    case KeyRead::kNotAKey:
      err << Quoted(typed) << " is not an order key: order add prints one as five groups of "
          << "four letters and digits and a check character, XXXX-XXXX-XXXX-XXXX-XXXX-X.\n";
      return std::nullopt;
    case KeyRead::kTypo:
      err << "The order key " << Quoted(typed) << " has a typo (its check character does not "
          << "match): compare it with the key order add printed.\n";
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sysid::licence_tool
