#include "licence_tool/issuing/csv.h"

#include "sysid/text.h"

namespace sysid::licence_tool {

std::optional<std::vector<CsvRecord>> ParseCsv(std::string_view text, std::string& why) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  long long line = 1;
  std::size_t i = 0;
  const auto fail = [&why, &line](const char* reason) {
    why = "line " + DecimalText(line) + ": " + reason;
    return std::nullopt;
  };
  // Whether the record so far is nothing at all (an empty line).
  const auto blank = [&record, &field] { return record.empty() && field.empty(); };
  bool quotedField = false;  // the current field was quoted
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      if (!field.empty() || quotedField) return fail("a quote inside a field that is not quoted");
      quotedField = true;
      ++i;
      // Up to the closing quote; "" is one quote.
      for (;;) {
        if (i == text.size()) return fail("a quoted field is not closed");
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\n') ++line;
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
          !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') &&
          !(text[i] == '\r' && i + 1 == text.size())) {
        return fail("text after a quoted field's closing quote");
      }
      continue;
    }
    if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      quotedField = false;
      ++i;
      continue;
    }
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) {
      if (!blank() || quotedField) {
        record.push_back(std::move(field));
        records.push_back(std::move(record));
      }
      record.clear();
      field.clear();
      quotedField = false;
      i += c == '\r' && i + 1 < text.size() ? 2 : 1;
      ++line;
      continue;
    }
    if (quotedField) return fail("text after a quoted field's closing quote");
    field += c;
    ++i;
  }
  if (!blank() || quotedField) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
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

}  // namespace sysid::licence_tool
