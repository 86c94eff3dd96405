// SPDX-License-Identifier: MIT
#pragma once
// Contacts as CSV (RFC 4180). Written as UTF-8: a header row with the eight column names,
// then one record per contact, CRLF between records. A NULL is an empty field; an empty text
// is a quoted empty field (""), so NULLs survive the way there and back.
//
// Read from what people bring: the separator is found in the header row (comma, semicolon
// or tab), the encoding from a byte order mark (UTF-8 or UTF-16) or as named, and the
// headers are mapped, letter case aside, from our column names, the window's captions and
// the headers that Google Contacts, Outlook and Thunderbird write. Values of those that no
// column holds (a second phone, the company), and of any header none of them knows, go into
// Notes as labelled lines (formats/notes_lines.h).
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contact/contact_row.h"
#include "formats/notes_lines.h"

namespace varnolet::tools {

// Whether a spreadsheet opening the value would run it as a formula or rewrite it as a
// number: it begins with =, +, -, @, a tab or a carriage return; it is a phone number with a
// leading zero (digits, blanks and - . / ( )); or a number of more than 15 digits or with an
// exponent (1e5).
[[nodiscard]] bool spreadsheetWouldRewrite(std::string_view value);

class CsvWriter {
  public:
    // With `excel`, the file begins with a byte order mark, by which spreadsheet programs
    // know it as UTF-8, and every value that spreadsheetWouldRewrite() begins with an
    // apostrophe, so that it shows as the text it is. Without it every value is written
    // byte for byte.
    explicit CsvWriter(std::ostream& out, bool excel = false);
    void write(const ContactRow& row);

  private:
    std::ostream& out_;
    bool excel_;
};

struct CsvReadOptions {
    // The encoding of a file without a byte order mark (an iconv name); empty for UTF-8, or
    // Windows-1252 with a warning for a file that is not UTF-8.
    std::string encoding;
    // Header (letter case aside) -> column name or caption, or Notes:LABEL; an empty column
    // leaves it out.
    std::vector<std::pair<std::string, std::string>> map;
    // The most bytes of one value: a longer one is refused as soon as it passes the limit.
    std::size_t valueLimit = kDefaultValueLimit;
};

// The label that `column` (a --map target) names in the form Notes:LABEL, trimmed; nullopt
// for any other target.
std::optional<std::string> notesLabelOf(std::string_view column);

// The index of the column that `name` (a column name or the window's caption, letter case
// aside) stands for; nullopt when it names none.
std::optional<std::size_t> columnNamed(std::string_view name);

// "Name, Address, ..., Notes": the contact columns, for messages.
std::string everyColumnName();

// Reads CSV from `in` and hands each record to `visit`, with warnings on `warnings`.
// `source` names the input in messages.
void readCsv(std::istream& in, const std::string& source, const CsvReadOptions& options,
             const std::function<void(const ContactRow&)>& visit, std::ostream& warnings,
             ImportCounts& counts);

}  // namespace varnolet::tools
