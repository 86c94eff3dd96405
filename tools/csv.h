// SPDX-License-Identifier: MIT
#pragma once
// Contacts as CSV (RFC 4180, UTF-8): a header row with the eight column names, then one
// record per contact, CRLF between records. A NULL is an empty field; an empty text is a
// quoted empty field (""), so NULLs survive the way there and back.
#include <istream>
#include <ostream>
#include <string>

#include "tools/contact_file.h"

namespace varnolet::tools {

class CsvWriter {
  public:
    explicit CsvWriter(std::ostream& out);
    void write(const ContactRow& row);

  private:
    std::ostream& out_;
};

// Reads CSV from `in` and hands each record to `visit`. The header must name the eight
// columns (any order, letter case aside); other columns are left out with a warning on
// `warnings`. `source` names the input in messages.
void readCsv(std::istream& in, const std::string& source,
             const std::function<void(const ContactRow&)>& visit, std::ostream& warnings);

}  // namespace varnolet::tools
