#include "licence_tool/issuing/csv.h"

#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// Whether a record ends at text[i]: LF, CR LF, or a CR that ends the text.
bool LineEndAt(std::string_view text, std::size_t i) {
  return text[i] == '\n' ||
         (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'));
}

// Reads the quoted field whose opening quote is text[i] into `field`, and
// `i` past its closing quote; "" is one quote, `line` counts the line ends
// inside. Why it is not one (nothing but a comma or a record's end may
// follow it), or nullptr.
const char* ReadQuoted(std::string_view text, std::size_t& i, std::string& field,
                       long long& line) {
  ++i;  // the opening quote
  for (;;) {
    if (i == text.size()) return "a quoted field is not closed";
    if (text[i] == '"') {
      if (i + 1 == text.size() || text[i + 1] != '"') break;
      ++i;  // "" is one quote
    } else if (text[i] == '\n') {
      ++line;
    }
    field += text[i++];
  }
  ++i;  // the closing quote
  if (i < text.size() && text[i] != ',' && !LineEndAt(text, i)) {
    return "text after a quoted field's closing quote";
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<CsvRecord>> ParseCsv(std::string_view text, std::string& why) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  bool quotedField = false;  // the current field was quoted
  long long line = 1;
  const auto fail = [&why, &line](const char* reason) {
    why = "line " + DecimalText(line) + ": " + reason;
    return std::nullopt;
  };
  // The record ends; an empty line gives none.
  const auto endRecord = [&] {
    if (!record.empty() || !field.empty() || quotedField) {
      record.push_back(std::move(field));
      records.push_back(std::move(record));
    }
    record.clear();
    field.clear();
    quotedField = false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      if (!field.empty() || quotedField) return fail("a quote inside a field that is not quoted");
      quotedField = true;
      if (const char* reason = ReadQuoted(text, i, field, line)) return fail(reason);
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      quotedField = false;
      ++i;
    } else if (LineEndAt(text, i)) {
      endRecord();
      i += c == '\r' && i + 1 < text.size() ? 2 : 1;
      ++line;
    } else if (quotedField) {
      return fail("text after a quoted field's closing quote");
    } else {
      field += c;
      ++i;
    }
  }
  endRecord();
  return records;
}

std::string CsvField(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void PrintRow(std::ostream& out, const std::vector<std::string>& cells, bool csv) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out << (csv ? "," : "\t");
    out << (csv ? CsvField(cells[i]) : EscapedForTerminal(cells[i]));
  }
  out << (csv ? "\r\n" : "\n");
}

}  // namespace sysid::licence_tool
