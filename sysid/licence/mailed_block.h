// A block of text between a BEGIN and an END line (a licence, a request) as
// it arrives by e-mail: saved by Notepad with a byte-order mark, with CR LF,
// LF or CR line ends, quoted in a reply ("> ", ">", nested "> > ") and with
// text around it. Pure: no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysid::mail {

// The block's lines between its BEGIN and END lines, each without the
// quoting its BEGIN line had and without white space (spaces, tabs, a CR)
// at its end.
struct Block {
  std::vector<std::string_view> lines;
  // The number of the first of them in the whole text, counted from 1
  // (the line after BEGIN): lines[i] is line firstNumber + i.
  std::size_t firstNumber = 0;
  // The reply's quoting (and, when indented, the indentation) that was
  // taken off every line ("" for none).
  std::string_view quote;
};

// `text` without one leading UTF-8 byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

// The lines of `text`, without their line ends: split at LF (a CR before
// it is left for the reader to trim as white space), or at CR when the text
// holds no LF at all. The last line may be unterminated.
std::vector<std::string_view> SplitLines(std::string_view text);

// The length of the reply's quoting `line` starts with: one or more '>',
// each with at most one space after it.
std::size_t QuoteLength(std::string_view line);

// The first block of `text` (a leading byte-order mark aside) that starts
// at a line `beginLine` and ends at the next line `endLine`, both possibly
// quoted: the quoting of the BEGIN line must stand in front of every line
// up to END (a quoted line that was left empty, the quoting alone, is an
// empty line). nullopt, with `why` set to a short English reason (naming
// the line, counted from 1, when one is at fault), when there is no BEGIN
// line, no END line after it, a line of the block is not quoted as BEGIN
// is, or another BEGIN line follows the END line (`what` names the block
// for that message: "licence", "request"). With `indented`, the BEGIN
// line's quoting is all the spaces, tabs and '>' in front of its marker (a
// block a mail program indented, with a tab or spaces, and perhaps quoted
// too), which must stand in front of every line as the quoting does; a
// line that is a BEGIN or END line indented further is refused too (a
// block inside the block, an END line indented otherwise), not read as a
// folded line.
std::optional<Block> FindBlock(std::string_view text, std::string_view beginLine,
                               std::string_view endLine, std::string_view what,
                               std::string& why, bool indented = false);

// The length of the spaces, tabs and '>' `line` starts with.
std::size_t IndentLength(std::string_view line);

// Makes `why` name line `number` (counted from 1): "line N: why".
void NameLine(std::size_t number, std::string& why);

}  // namespace sysid::mail
