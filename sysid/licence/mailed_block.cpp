#include "sysid/licence/mailed_block.h"

#include "sysid/id/text.h"

namespace sysid::mail {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `line` without the quoting `quote`, trimmed at its end; nullopt when it
// is not quoted so.
std::optional<std::string_view> Unquoted(std::string_view line, std::string_view quote) {
  if (line.starts_with(quote)) return TrimRight(line.substr(quote.size()));
  // A quoted empty line whose space after the last '>' was trimmed away.
  if (TrimRight(line) == TrimRight(quote)) return std::string_view();
  return std::nullopt;
}

// The length of the quoting in front of `line`: with `indented`, all its
// spaces, tabs and '>'.
std::size_t PrefixLength(std::string_view line, bool indented) {
  return indented ? IndentLength(line) : QuoteLength(line);
}

// Whether `line`, its quoting (any) and trailing white space aside, is `marker`.
bool IsMarker(std::string_view line, std::string_view marker, bool indented) {
  return TrimRight(line.substr(PrefixLength(line, indented))) == marker;
}

// "4 spaces", "a tab", "'>', then 3 spaces": the quoting `prefix` in words.
std::string Described(std::string_view prefix) {
  std::string words;
  for (std::size_t at = 0; at < prefix.size();) {
    const char c = prefix[at];
    std::size_t count = 0;
    while (at < prefix.size() && prefix[at] == c) ++at, ++count;
    const std::string_view name = c == ' ' ? "space" : c == '\t' ? "tab" : "'>'";
    if (!words.empty()) words += ", then ";
    const std::string counted = DecimalText(static_cast<long long>(count));
    if (c == '>') {
      words += count == 1 ? std::string(name) : counted + " '>'";
    } else {
      words += count == 1 ? "a " + std::string(name) : counted + " " + std::string(name) + "s";
    }
  }
  return words;
}

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  const char end = text.find('\n') == std::string_view::npos ? '\r' : '\n';
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    if (at == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  return lines;
}

std::size_t IndentLength(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '>')) ++at;
  return at;
}

std::size_t QuoteLength(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] == '>') {
    ++at;
    if (at < line.size() && line[at] == ' ') ++at;
  }
  return at;
}

void NameLine(std::size_t number, std::string& why) {
  why = "line " + DecimalText(static_cast<long long>(number)) + ": " + why;
}

std::optional<Block> FindBlock(std::string_view text, std::string_view beginLine,
                               std::string_view endLine, std::string_view what,
                               std::string& why, bool indented) {
  const std::vector<std::string_view> lines = SplitLines(WithoutByteOrderMark(text));
  std::size_t begin = 0;
  while (begin < lines.size() && !IsMarker(lines[begin], beginLine, indented)) ++begin;
  if (begin == lines.size()) {
    why = "no line \"" + std::string(beginLine) + "\" was found";
    return std::nullopt;
  }
  Block block;
  block.quote = lines[begin].substr(0, PrefixLength(lines[begin], indented));
  // Indentation (white space in the quoting) is named in the messages.
  const bool spaced = indented && QuoteLength(block.quote) != block.quote.size();
  const auto notAs = [&block, spaced](std::string_view whose) {
    const std::string as = " BEGIN line is";
    return spaced ? "not indented as " + std::string(whose) + as + " (" + Described(block.quote) +
                        "): give every line of it the same indentation"
                  : "not quoted as " + std::string(whose) + as;
  };
  block.firstNumber = begin + 2;
  std::size_t end = begin + 1;
  for (; end < lines.size(); ++end) {
    const std::optional<std::string_view> line = Unquoted(lines[end], block.quote);
    if (!line) {
      // The END line lost, or a reply's quoting that changes inside the
      // block: which lines belong to it is unclear.
      if (IsMarker(lines[end], endLine, indented)) {
        why = "the END line is " + notAs("the");
      } else {
        why = "a line of the " + std::string(what) + " is " + notAs("its");
      }
      NameLine(end + 1, why);
      return std::nullopt;
    }
    if (*line == endLine) break;
    // Indented further, a BEGIN or END line would be read as a folded
    // line: another block inside this one, or its END line indented
    // otherwise.
    if (indented && IsMarker(*line, beginLine, true)) {
      why = "the text holds more than one " + std::string(what);
      NameLine(end + 1, why);
      return std::nullopt;
    }
    if (indented && IsMarker(*line, endLine, true)) {
      why = "the END line is " + notAs("the");
      NameLine(end + 1, why);
      return std::nullopt;
    }
    block.lines.push_back(*line);
  }
  if (end == lines.size()) {
    why = "no line \"" + std::string(endLine) + "\" was found";
    return std::nullopt;
  }
  for (std::size_t i = end + 1; i < lines.size(); ++i) {
    if (IsMarker(lines[i], beginLine, indented)) {
      why = "the text holds more than one " + std::string(what);
      return std::nullopt;
    }
  }
  return block;
}

}  // namespace sysid::mail
