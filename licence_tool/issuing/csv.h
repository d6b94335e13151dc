// Comma-separated values as RFC 4180 has them: records end in CR LF (a lone
// LF is taken too), fields are separated by commas, and a field in double
// quotes may hold commas, line breaks and doubled quotes ("" for ").
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sysid::licence_tool {

using CsvRecord = std::vector<std::string>;

// The records of `text`. A UTF-8 byte order mark at the start is skipped,
// and so are empty lines (a spreadsheet's last line end included). nullopt
// with `why` (naming the line, counted from 1) for a quote inside an
// unquoted field, text after a closing quote, or a quote never closed.
std::optional<std::vector<CsvRecord>> ParseCsv(std::string_view text, std::string& why);

// `value` as one CSV field: in double quotes, inner quotes doubled, when it
// holds a comma, a quote, a CR or an LF; as it is otherwise.
std::string CsvField(std::string_view value);

// One row of a table the tool prints: with `csv` as a CSV record (CR LF),
// else its cells tab-separated, each made safe to print, and LF.
void PrintRow(std::ostream& out, const std::vector<std::string>& cells, bool csv);

}  // namespace sysid::licence_tool
