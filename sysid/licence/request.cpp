#include "sysid/licence/request.h"

#include <charconv>
#include <cstdio>

#include "sysid/licence/calendar.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/mailed_block.h"
#include "sysid/id/text.h"

namespace sysid::request {
namespace {

constexpr std::string_view kNoAddress = "-";

bool IsPrintableAscii(char c) { return c >= ' ' && c <= '~'; }

bool IsKind(std::string_view word) { return word == kWired || word == kWireless || word == kUsb; }

void AppendHex(std::string& out, unsigned char byte) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// `text` as printable ASCII: a backslash, every byte outside ' '..'~' and
// every byte of `alsoEscaped` as \xNN.
std::string Escaped(std::string_view text, std::string_view alsoEscaped) {
  std::string out;
  for (char c : text) {
    if (!IsPrintableAscii(c) || c == '\\' || alsoEscaped.find(c) != std::string_view::npos) {
      AppendHex(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// A word of an Adapter line: no space, no quote.
std::string Word(std::string_view text) { return Escaped(text, " \""); }

// An interface name: as a word when it reads as one, otherwise in quotes.
std::string NameWord(std::string_view name) {
  const std::string word = Word(name);
  if (word == name && !IsKind(name)) return word;
  return "\"" + Escaped(name, "\"") + "\"";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `text` with every \xNN undone; nullopt for a backslash that starts none.
std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const int high = HexValue(text[i + 2]);
    const int low = HexValue(text[i + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return out;
}

// `line` cut into lines of at most kMaxLineLength characters: where it can
// be, before a space; every line after the first starts with one more space.
void AppendFolded(std::string line, std::string& out) {
  while (line.size() > kMaxLineLength) {
    std::size_t cut = line.rfind(' ', kMaxLineLength);
    if (cut == std::string::npos || cut < 2) cut = kMaxLineLength;
    out.append(line, 0, cut);
    out += '\n';
    line = " " + line.substr(cut);
  }
  out += line;
  out += '\n';
}

// The words of an Adapter line's value: split at spaces; a word in double
// quotes is one word, quotes included. nullopt for an unclosed quote.
std::optional<std::vector<std::string_view>> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = at;
    if (text[at] == '"') {
      end = text.find('"', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      ++end;
      if (end < text.size() && text[end] != ' ') return std::nullopt;
    } else {
      end = text.find(' ', at);
      if (end == std::string_view::npos) end = text.size();
    }
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

bool ReadAdapter(std::string_view value, Adapter& adapter, std::string& why) {
  const std::optional<std::vector<std::string_view>> words = Words(value);
  if (!words || words->size() < 3 || words->size() > 5) {
    why = "an Adapter line is not \"Adapter: N ADDRESS SYSTEM-ID [NAME] [KIND]\"";
    return false;
  }
  const std::string_view number = (*words)[0];
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), adapter.entry);
  if (error != std::errc() || end != number.data() + number.size() || adapter.entry == 0) {
    why = "an Adapter line's entry is not a number from 1 on";
    return false;
  }
  const std::optional<std::string> address = Unescaped((*words)[1]);
  const std::optional<std::string> id = Unescaped((*words)[2]);
  if (!address || !id) {
    why = "an Adapter line holds a backslash that starts no \\xNN";
    return false;
  }
  adapter.address = (*words)[1] == kNoAddress ? std::string() : *address;
  if (!SystemIdDigits(*id)) {
    why = "an Adapter line's System Id is not one";
    return false;
  }
  adapter.systemId = *id;
  std::size_t next = 3;
  if (next < words->size() && !IsKind((*words)[next])) {
    std::string_view name = (*words)[next++];
    if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    const std::optional<std::string> text = Unescaped(name);
    if (!text) {
      why = "an Adapter line holds a backslash that starts no \\xNN";
      return false;
    }
    adapter.name = *text;
  }
  if (next < words->size()) {
    if (!IsKind((*words)[next])) {
      why = "an Adapter line's kind is none of wired, wireless and USB";
      return false;
    }
    adapter.kind = (*words)[next++];
  }
  if (next != words->size()) {
    why = "an Adapter line has words after its kind";
    return false;
  }
  return true;
}

}  // namespace

std::string Write(const Request& request) {
  std::string out(kBeginLine);
  out += '\n';
  AppendFolded("Computer: " + Escaped(request.computer, ""), out);
  for (const Adapter& adapter : request.adapters) {
    std::string line = "Adapter: " + DecimalText(static_cast<long long>(adapter.entry)) + " ";
    line += adapter.address.empty() ? std::string(kNoAddress)
            : adapter.address == kNoAddress ? Escaped(adapter.address, kNoAddress)
                                            : Word(adapter.address);
    line += " " + Word(adapter.systemId);
    if (!adapter.name.empty()) line += " " + NameWord(adapter.name);
    if (!adapter.kind.empty()) line += " " + Word(adapter.kind);
    AppendFolded(std::move(line), out);
  }
  AppendFolded("Name-Only: " + Word(request.nameOnly), out);
  AppendFolded("Date: " + Word(request.date), out);
  out += kEndLine;
  out += '\n';
  return out;
}

std::optional<Request> Read(std::string_view text, std::string& why) {
  if (text.size() > kMaxRequestSize) {
    why = "the text is longer than " + DecimalText(kMaxRequestSize / 1024) +
          " KiB, which no request is";
    return std::nullopt;
  }
  const std::optional<mail::Block> block =
      mail::FindBlock(text, kBeginLine, kEndLine, "request", why, true);
  if (!block) return std::nullopt;
  // Continuation lines joined to the line they continue.
  struct Line {
    std::string text;
    std::size_t number;
  };
  std::vector<Line> lines;
  for (std::size_t i = 0; i < block->lines.size(); ++i) {
    const std::string_view line = block->lines[i];
    if (line.empty()) continue;  // a blank line an e-mail program added
    if (line.front() == ' ' && !lines.empty()) {
      lines.back().text.append(line.substr(1));
      continue;
    }
    lines.push_back({std::string(line), block->firstNumber + i});
  }
  Request request;
  bool computer = false, nameOnly = false, date = false;
  for (const Line& line : lines) {
    const std::string_view whole = line.text;
    const std::size_t colon = whole.find(':');
    const std::string_view name = whole.substr(0, colon);
    const std::string_view value =
        colon == std::string::npos ? std::string_view() : TrimSpace(whole.substr(colon + 1));
    const auto fail = [&line, &why] {
      mail::NameLine(line.number, why);
      return std::nullopt;
    };
    const auto once = [&](bool& seen) {
      if (seen) why = "the field " + std::string(name) + " appears more than once";
      const bool first = !seen;
      seen = true;
      return first;
    };
    if (colon == std::string::npos || name.empty() ||
        (colon + 1 < whole.size() && whole[colon + 1] != ' ')) {
      why = "a line is not of the form \"Name: value\"";
      return fail();
    }
    if (name == "Computer") {
      if (!once(computer)) return fail();
      const std::optional<std::string> unescaped = Unescaped(value);
      if (!unescaped) {
        why = "the Computer line holds a backslash that starts no \\xNN";
        return fail();
      }
      request.computer = *unescaped;
    } else if (name == "Adapter") {
      Adapter adapter;
      if (!ReadAdapter(value, adapter, why)) return fail();
      request.adapters.push_back(std::move(adapter));
    } else if (name == "Name-Only") {
      if (!once(nameOnly)) return fail();
      if (!SystemIdDigits(value)) {
        why = "the Name-Only line's System Id is not one";
        return fail();
      }
      request.nameOnly = value;
    } else if (name == "Date") {
      if (!once(date)) return fail();
      if (value.size() != 10 || !licence::ParseDate(value, false)) {
        why = "the Date line is not a day (YYYY-MM-DD)";
        return fail();
      }
      request.date = value;
    }
    // Any other field is from a later version, and not needed here.
  }
  for (const auto& [seen, field] : {std::pair{computer, "Computer"},
                                    std::pair{nameOnly, "Name-Only"}, std::pair{date, "Date"}}) {
    if (!seen) {
      why = std::string("the field ") + field + " is missing";
      return std::nullopt;
    }
  }
  return request;
}

}  // namespace sysid::request
