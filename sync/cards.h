// SPDX-License-Identifier: MIT
#pragma once
// The cards of an address book as contacts: read with the import's mapping (what the eight
// columns do not hold goes into labelled Notes lines), written as export-vcard writes them,
// and edited in place: an upload changes the server's card only in the properties whose
// values the contact changed, so that its photo, further numbers, X- properties and groups
// stay as the server had them.
#include <optional>
#include <string>

#include "contact/contact_row.h"

namespace varnolet::sync {

using tools::ContactRow;

struct CardReading {
    std::optional<ContactRow> row;  // nullopt when the card cannot be read
    std::string problem;            // why, for the message
    bool notContact = false;        // a group, or a card without values: no contact at all
    std::string uid;                // the card's UID, empty when it has none
};

// Whether two values of a column, or two contacts, say the same. Servers may keep a card's
// properties in another order, which puts the labelled lines of Notes in another order when
// it is read back: that order says nothing.
bool sameValue(std::size_t column, const std::optional<std::string>& a,
               const std::optional<std::string>& b);
bool sameContact(const ContactRow& a, const ContactRow& b);

// Reads a card as the server holds it: exactly one vCard.
CardReading readCard(const std::string& text);

// A new card for the contact, with `uid` (such as "urn:uuid:...") as its UID.
std::string newCard(const ContactRow& row, const std::string& uid);

// The server's `card` changed so that it reads as `wanted`: the properties behind each column
// (and behind each labelled line of Notes) that differ are replaced, every other line stays as
// it was, byte for byte. nullopt when no such edit reads back as `wanted`, and for a card of
// more than 400 properties.
std::optional<std::string> editedCard(const std::string& card, const ContactRow& wanted);

// The UID export-vcard gives the contact, by which a book filled from such an export pairs.
std::string exportUid(const ContactRow& row);

// A new random UID (a version 4 UUID).
std::string randomUid();

}  // namespace varnolet::sync
