// SPDX-License-Identifier: MIT
// Cards edited in place: each column's change touches only the properties behind it, and
// the card reads back as the contact it was made for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "sync/cards.h"

namespace varnolet::sync {
namespace {

enum Column : std::size_t { kName, kAddress, kBirthday, kEmail, kJoining, kMobile, kPhone, kNotes };

const std::string kPhoneCard =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Phone//Contacts 1.0//EN\r\n"
    "UID:phone-card-1\r\n"
    "FN:Dora Diaz\r\n"
    "N:Diaz;Dora;;;\r\n"
    "ADR;TYPE=home:;;1 Mill Lane;Linton;;CB21 4XN;UK\r\n"
    "BDAY:1980-02-29\r\n"
    "EMAIL;TYPE=home;TYPE=pref:dora@example.org\r\n"
    "EMAIL;TYPE=work:dora@work.example.com\r\n"
    "TEL;TYPE=cell:07700 900123\r\n"
    "item1.TEL:+44 1632 960999\r\n"
    "item1.X-ABLabel:Gym\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQo\r\n"
    " HBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2wBDAQMEBAUEBQk=\r\n"
    "X-PHONE-RINGTONE:bells\r\n"
    "ORG:Example Ltd;Sales\r\n"
    "CATEGORIES:Friends,Climbing\r\n"
    "NOTE:Likes tea\r\n"
    "END:VCARD\r\n";

std::vector<std::string> physicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool startsWithAny(const std::string& line, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes)
        if (line.starts_with(prefix)) return true;
    return false;
}

struct EditCase {
    const char* what;
    std::size_t column;
    std::optional<std::string> value;
    std::vector<std::string> touched;  // the lines that may change, by their beginning
};

void PrintTo(const EditCase& edit, std::ostream* out) { *out << edit.what; }

class CardEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(CardEditTest, OnlyTheLinesOfTheColumnChangeAndTheCardReadsBackAsWanted) {
    const EditCase& edit = GetParam();
    const CardReading reading = readCard(kPhoneCard);
    ASSERT_TRUE(reading.row) << reading.problem;
    ContactRow wanted = *reading.row;
    wanted[edit.column] = edit.value;
    const std::optional<std::string> edited = editedCard(kPhoneCard, wanted);
    ASSERT_TRUE(edited);
    const CardReading back = readCard(*edited);
    ASSERT_TRUE(back.row) << back.problem << "\n" << *edited;
    EXPECT_EQ(*back.row, wanted) << *edited;
    EXPECT_EQ(back.uid, "phone-card-1");
    // Every other line is still there, byte for byte, folds and all.
    const std::vector<std::string> after = physicalLines(*edited);
    bool inTouched = false;
    for (const std::string& line : physicalLines(kPhoneCard)) {
        const bool continuation = line.starts_with(" ");
        if (!continuation) inTouched = startsWithAny(line, edit.touched);
        if (inTouched) continue;
        EXPECT_NE(std::find(after.begin(), after.end(), line), after.end())
            << "lost: " << line << "\n"
            << *edited;
    }
    EXPECT_NE(edited->find("ENCODING=b;TYPE=JPEG:/9j/"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    EachColumn, CardEditTest,
    ::testing::Values(
        EditCase{"name", kName, "Dora Díaz-Ortega", {"FN:", "N:"}},
        EditCase{"address", kAddress, "2 Mill Lane\nLinton", {"ADR"}},
        EditCase{"birthday", kBirthday, "1980-03-01", {"BDAY"}},
        EditCase{"birthday as text", kBirthday, "spring", {"BDAY"}},
        EditCase{"e-mail", kEmail, "dora@new.example", {"EMAIL;TYPE=home"}},
        EditCase{"joining date", kJoining, "2020-01-01", {}},
        EditCase{"mobile", kMobile, "07700 900999", {"TEL;TYPE=cell"}},
        EditCase{"phone", kPhone, "+44 1632 960000", {"item1.TEL"}},
        EditCase{"mobile gone", kMobile, std::nullopt, {"TEL;TYPE=cell"}},
        EditCase{"birthday gone", kBirthday, std::nullopt, {"BDAY"}},
        EditCase{"notes' own text",
                 kNotes,
                 "Prefers coffee\nWork e-mail: dora@work.example.com\n"
                 "Organisation: Example Ltd, Sales\nCategories: Friends, Climbing",
                 {"NOTE"}},
        EditCase{"a labelled line gone, another added",
                 kNotes,
                 "Likes tea\nOrganisation: Example Ltd, Sales\nCategories: Friends, Climbing\n"
                 "Home phone: 01632 960444",
                 {"EMAIL;TYPE=work"}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(CardEdit, LabelledLinesInAnotherOrderAreTheSameNotesAndChangeNothing) {
    const CardReading reading = readCard(kPhoneCard);
    ASSERT_TRUE(reading.row);
    ContactRow wanted = *reading.row;
    wanted[kNotes] =
        "Likes tea\nCategories: Friends, Climbing\nOrganisation: Example Ltd, Sales\n"
        "Work e-mail: dora@work.example.com";
    EXPECT_TRUE(sameContact(*reading.row, wanted));
    EXPECT_EQ(editedCard(kPhoneCard, wanted), kPhoneCard);
    wanted[kNotes] = "Likes tea\nCategories: Friends, Climbing";
    EXPECT_FALSE(sameContact(*reading.row, wanted));
}

TEST(CardEdit, AnEditTheCardCannotHoldAsItReadsIsDeclined) {
    // An empty first e-mail reads as no e-mail, and the second one would take its place:
    // no edit of the card reads back as the contact, so none is made.
    ContactRow wanted = *readCard(kPhoneCard).row;
    wanted[kEmail] = "";
    EXPECT_FALSE(editedCard(kPhoneCard, wanted));
    // With no second e-mail, the empty one is what the card says.
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n";
    wanted = *readCard(card).row;
    wanted[kEmail] = "";
    const auto edited = editedCard(card, wanted);
    ASSERT_TRUE(edited);
    EXPECT_EQ(*readCard(*edited).row, wanted);
}

TEST(CardEdit, AVersion4CardGetsVersion4Properties) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:1\r\nFN:Eve\r\nBDAY:19800229\r\n"
        "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Bob;1\r\nEND:VCARD\r\n";
    ContactRow wanted = *readCard(card).row;
    wanted[kBirthday] = "1981-02-28";
    wanted[kPhone] = "tel:+44";
    const auto edited = editedCard(card, wanted);
    ASSERT_TRUE(edited);
    EXPECT_NE(edited->find("BDAY:19810228\r\n"), std::string::npos) << *edited;
    EXPECT_NE(edited->find("TEL;VALUE=text;TYPE=voice:tel:+44\r\n"), std::string::npos);
    EXPECT_NE(edited->find("X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Bob;1\r\n"),
              std::string::npos);
    EXPECT_EQ(*readCard(*edited).row, wanted);
}

TEST(CardEdit, AnAddressLabelStandsInWithoutHidingTheAddressProperty) {
    // LABEL reads as the address when ADR is missing, so removing ADR alone would change
    // nothing: the first ADR is still the one replaced.
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:Ann\r\nADR:;;1 Main St;;;;\r\n"
        "LABEL:1 Main St\r\nEND:VCARD\r\n";
    ContactRow wanted = *readCard(card).row;
    wanted[kAddress] = "2 Main St";
    const auto edited = editedCard(card, wanted);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->find("ADR:;;1 Main St"), std::string::npos) << *edited;
    EXPECT_EQ(*readCard(*edited).row, wanted);
}

TEST(CardEdit, WhatCannotBeReadOrIsTooLargeIsNotEdited) {
    ContactRow wanted;
    wanted[kName] = "Ann";
    EXPECT_FALSE(editedCard("not a card", wanted));
    EXPECT_FALSE(readCard("not a card").row);
    EXPECT_FALSE(
        readCard("BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n").row);
    std::string big = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:Ann\r\n";
    for (int i = 0; i < 500; ++i) big += "X-THING-" + std::to_string(i) + ":v\r\n";
    big += "END:VCARD\r\n";
    ContactRow row = *readCard(big).row;
    row[kEmail] = "ann@example.org";
    EXPECT_FALSE(editedCard(big, row));
}

TEST(NewCard, CarriesItsUidAndReadsBackAsTheContact) {
    ContactRow row;
    row[kName] = "Ann Smith";
    row[kNotes] = "Likes tea\nWork phone: +44 20 7946 0102";
    row[kJoining] = "2015-12-12";
    const std::string uid = "urn:uuid:" + randomUid();
    const CardReading reading = readCard(newCard(row, uid));
    EXPECT_EQ(reading.uid, uid);
    EXPECT_EQ(reading.row, row);
    EXPECT_NE(randomUid(), randomUid());
    EXPECT_EQ(randomUid().size(), 36U);
}

}  // namespace
}  // namespace varnolet::sync
