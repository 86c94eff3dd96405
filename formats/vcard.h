// SPDX-License-Identifier: MIT
#pragma once
// Contacts as vCard: written as 4.0 (RFC 6350) or 3.0 (RFC 2426), read from 2.1, 3.0 and 4.0.
// Cards are written one per contact, CRLF line ends, lines folded at 75 octets. What the
// format itself cannot say is kept in parameters and properties of our own, so that a card
// written here reads back as the same row:
// - a property that is left out is NULL; present with an empty value is the empty text;
//   FN must be present, so a NULL name is "FN;X-VARNOLET-NULL=TRUE:";
// - line breaks are "\n"; a value whose every break is CR LF carries X-VARNOLET-NEWLINE=CRLF,
//   and a lone CR is written "\r";
// - a birthday of the form YYYY-MM-DD is a BDAY date, one without a year (--MM-DD) a date
//   without a year (4.0's --MMDD, in 3.0 Apple's X-APPLE-OMIT-YEAR), any other text a BDAY
//   with VALUE=text;
// - a contact without any value is no empty card: its FN carries X-VARNOLET-BLANK=TRUE;
// - the joining date is X-VARNOLET-JOINING-DATE;
// - the labelled lines at the end of Notes (formats/notes_lines.h) are properties of their
//   own marked X-VARNOLET-NOTES=TRUE, which other programs read as usual and import-vcard
//   puts back into Notes.
// Each card carries a UID made from the contact's eight values (and, for equal contacts, the
// count of those before it): it stays the same over exports of the same contact, also after
// an import into another file, where the contact's rowid would change.
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <unordered_map>

#include "contact/contact_row.h"
#include "formats/notes_lines.h"

namespace varnolet::tools {

enum class VcardVersion { v3, v4 };

class VcardWriter {
  public:
    explicit VcardWriter(std::ostream& out, VcardVersion version = VcardVersion::v4)
        : out_(out), version_(version) {}
    void write(const ContactRow& row);

  private:
    std::ostream& out_;
    VcardVersion version_;
    std::unordered_map<std::uint64_t, std::uint32_t> seen_;
};

struct VcardReadOptions {
    // The encoding of a file without a byte order mark (an iconv name); empty for UTF-8, or
    // Windows-1252 with a warning for a file that is not UTF-8.
    std::string encoding;
    // The most bytes of one value: a longer one is refused as soon as it passes the limit.
    std::size_t valueLimit = kDefaultValueLimit;
};

// Reads every card of `in` and hands each to `visit`. Cards made elsewhere are taken as far as
// they map onto the eight columns; the rest goes into Notes or is counted as left out, with a
// warning that names the card; groups and empty cards are left out with a warning. `source`
// names the input in messages.
void readVcards(std::istream& in, const std::string& source, const VcardReadOptions& options,
                const std::function<void(const ContactRow&)>& visit, std::ostream& warnings,
                ImportCounts& counts);

// The birthday as YYYY-MM-DD when `text` holds a full date (YYYYMMDD, YYYY-MM-DD, or either
// with a time after "T"); nullopt otherwise.
std::optional<std::string> fullDate(std::string_view text);

// A day without a year as --MM-DD when `text` is one (--MMDD or --MM-DD, 29 February
// included); nullopt otherwise.
std::optional<std::string> yearlessDate(std::string_view text);

}  // namespace varnolet::tools
