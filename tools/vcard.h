// SPDX-License-Identifier: MIT
#pragma once
// Contacts as vCard 4.0 (RFC 6350), one card per contact, CRLF line ends, lines folded at 75
// octets. What the format itself cannot say is kept in parameters and properties of our own,
// so that a card written here reads back as the same row:
// - a property that is left out is NULL; present with an empty value is the empty text;
//   FN must be present, so a NULL name is "FN;X-VARNOLET-NULL=TRUE:";
// - line breaks are "\n"; a value whose every break is CR LF carries X-VARNOLET-NEWLINE=CRLF,
//   and a lone CR is written "\r";
// - a birthday of the form YYYY-MM-DD is a BDAY date (YYYYMMDD), any other text a BDAY with
//   VALUE=text;
// - the joining date is X-VARNOLET-JOINING-DATE.
#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "tools/contact_file.h"

namespace varnolet::tools {

void writeVcard(std::ostream& out, const ContactRow& row);

// Reads every card of `in` and hands each to `visit`. Cards made elsewhere are taken as far as
// they map onto the eight columns; `source` names the input in messages.
void readVcards(std::istream& in, const std::string& source,
                const std::function<void(const ContactRow&)>& visit, std::ostream& warnings);

}  // namespace varnolet::tools
