// SPDX-License-Identifier: MIT
// The parts of the vCard reader, each on its own: the line reader that unfolds, the content
// line and its parameters, the decoding of values, and the assembly of one contact.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "contact/contact_row.h"
#include "formats/vcard_cards.h"
#include "formats/vcard_lines.h"

namespace varnolet::tools::vcard {
namespace {

std::vector<std::pair<long long, std::string>> linesOf(const std::string& text) {
    std::stringbuf buffer(text);
    LineReader reader(buffer);
    std::vector<std::pair<long long, std::string>> lines;
    std::string line;
    long long number = 0;
    while (reader.next(line, number)) lines.emplace_back(number, line);
    return lines;
}

TEST(VcardLines, FoldedAndSoftBrokenLinesAreJoinedAndNumberedByTheirFirstLine) {
    using Lines = std::vector<std::pair<long long, std::string>>;
    // Unfolding takes away the one blank or tab that marks the fold; a soft break its "=".
    EXPECT_EQ(linesOf("BEGIN:VCARD\r\nNOTE:one\r\n  two\r\n\tthree\r\nEND:VCARD\r\n"),
              (Lines{{1, "BEGIN:VCARD"}, {2, "NOTE:one twothree"}, {5, "END:VCARD"}}));
    EXPECT_EQ(linesOf("NOTE;ENCODING=QUOTED-PRINTABLE:caf=\nC3=A9\nFN:x"),
              (Lines{{1, "NOTE;ENCODING=QUOTED-PRINTABLE:cafC3=A9"}, {3, "FN:x"}}));
    // A line ending in "=" without quoted-printable is complete.
    EXPECT_EQ(linesOf("NOTE:a=\nFN:x\n"), (Lines{{1, "NOTE:a="}, {2, "FN:x"}}));
    EXPECT_EQ(linesOf(""), Lines{});
    EXPECT_EQ(linesOf("\n\nFN:x"), (Lines{{1, ""}, {2, ""}, {3, "FN:x"}}));
}

TEST(VcardLines, ABinaryValueIsNotHeld) {
    const auto lines = linesOf("item1.PHOTO;ENCODING=b:AAAA\r\n BBBB\r\nFN:x\r\n");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].second, "item1.PHOTO;ENCODING=b:");
    EXPECT_EQ(lines[1].second, "FN:x");
    EXPECT_TRUE(isBase64Line("QUJD RA=="));
    EXPECT_FALSE(isBase64Line("FN:x"));
}

TEST(VcardLines, AContentLineIsTakenApartAtItsFirstColonOutsideQuotes) {
    const std::string text = "item1.tel;TYPE=\"a:b\";VALUE=text:+44 1:2";
    const auto line = splitLine(text);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name, "TEL");
    EXPECT_EQ(line->parameters, ";TYPE=\"a:b\";VALUE=text");
    EXPECT_EQ(line->value, "+44 1:2");
    EXPECT_FALSE(splitLine("no colon here"));
}

TEST(VcardLines, ParametersOfEveryVersionAreRead) {
    const Parameters old = parseParameters(";CELL;PREF;QUOTED-PRINTABLE;CHARSET=windows-1252");
    EXPECT_EQ(old.types, unsigned{kCell});
    EXPECT_EQ(old.encoding, "QUOTED-PRINTABLE");
    EXPECT_EQ(old.charset, "windows-1252");

    const Parameters listed = parseParameters(";type=\"work,voice\";TYPE=fax;value=TEXT");
    EXPECT_EQ(listed.types, unsigned{kWork | kVoice | kFax});
    EXPECT_EQ(listed.value, "text");

    const Parameters label = parseParameters(";LABEL=\"1 Mill Lane^nLinton ^'A^' ^^\"");
    EXPECT_EQ(label.label, "1 Mill Lane\nLinton \"A\" ^");

    const Parameters ours = parseParameters(
        ";X-VARNOLET-NULL=TRUE;X-VARNOLET-NEWLINE=crlf;"
        "X-VARNOLET-NOTES=TRUE");
    EXPECT_TRUE(ours.null);
    EXPECT_TRUE(ours.crlf);
    EXPECT_TRUE(ours.notes);
    EXPECT_EQ(parseParameters("").types, 0U);
}

TEST(VcardLines, ValuesAreDecodedFromTheirEncodingCharacterSetAndEscapes) {
    DecodeFault fault = DecodeFault::kNone;
    Parameters p = parseParameters(";ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1");
    EXPECT_EQ(decodedValue("caf=E9", p, fault), "caf\xC3\xA9");
    EXPECT_EQ(fault, DecodeFault::kNone);

    (void)decodedValue("x", parseParameters(";CHARSET=no-such-set"), fault);
    EXPECT_EQ(fault, DecodeFault::kUnknownCharset);
    (void)decodedValue("\xFF", parseParameters(""), fault);
    EXPECT_EQ(fault, DecodeFault::kNotUtf8);

    EXPECT_EQ(quotedPrintableDecoded("a=3Db=ZZ="), "a=b=ZZ=");
    EXPECT_EQ(unescaped("a\\nb\\,c\\;d\\\\e\\N", false), "a\nb,c;d\\e\n");
    EXPECT_EQ(unescaped("a\\nb\\r", true), "a\r\nb\r");
    EXPECT_EQ(components("a;b\\;c;;d"), (std::vector<std::string_view>{"a", "b\\;c", "", "d"}));
    EXPECT_EQ(joinedParts(";;1 Mill Lane;Linton;;;", ';', "\n", false), "1 Mill Lane\nLinton");
    EXPECT_EQ(joinedParts("a,,b", ',', ", ", false, true), "a, , b");
}

// The contact that `lines` (content lines of one card, without BEGIN and END) make.
ContactRow cardOf(const std::vector<std::string>& lines, std::string& warnings,
                  ImportCounts& counts) {
    std::ostringstream out;
    const std::string source = "in.vcf";
    CardAssembler card(source, out, counts);
    card.begin(1);
    long long number = 1;
    for (const std::string& text : lines) {
        const auto line = splitLine(text);
        EXPECT_TRUE(line) << text;
        card.take(*line, ++number);
    }
    ContactRow row;
    card.end([&](const ContactRow& contact) { row = contact; });
    warnings = out.str();
    return row;
}

TEST(VcardCards, TheFirstOfEachPropertyTakesItsColumnAndTheRestGoesIntoNotes) {
    std::string warnings;
    ImportCounts counts;
    const ContactRow row =
        cardOf({"FN:Ann Smith", "N:Smith;Ann;;;", "TEL;TYPE=cell:+1", "TEL;TYPE=work,fax:+2",
                "TEL:tel:+3", "EMAIL;TYPE=home:a@b", "EMAIL;TYPE=work:c@d", "BDAY:19800102",
                "BDAY:19800103", "X-FAVOURITE:blue", "PHOTO:AAAA"},
               warnings, counts);
    EXPECT_EQ(row[0], "Ann Smith");
    EXPECT_EQ(row[2], "1980-01-02");
    EXPECT_EQ(row[3], "a@b");
    EXPECT_EQ(row[5], "+1");
    EXPECT_EQ(row[6], "+3");
    EXPECT_EQ(row[7], "Work fax: +2\nWork e-mail: c@d");
    EXPECT_EQ(counts.leftOut, 3);  // the second BDAY, X-FAVOURITE and PHOTO
    EXPECT_NE(warnings.find("in.vcf, card 1 'Ann Smith' (line 1): left out PHOTO"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("left out X-FAVOURITE, which no column holds"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("a second BDAY is left out"), std::string::npos) << warnings;
}

TEST(VcardCards, NAndLabelStandInForAMissingNameAndAddress) {
    std::string warnings;
    ImportCounts counts;
    const ContactRow row =
        cardOf({"N:Smith;Ann;Mary;Dr;", "LABEL:1 Mill Lane\\nLinton"}, warnings, counts);
    EXPECT_EQ(row[0], "Dr Ann Mary Smith");
    EXPECT_EQ(row[1], "1 Mill Lane\nLinton");
    EXPECT_EQ(warnings, "");
    // Our own NULL name stays NULL, whatever N says.
    const ContactRow null =
        cardOf({"FN;X-VARNOLET-NULL=TRUE:", "N:Smith;Ann;;;"}, warnings, counts);
    EXPECT_EQ(null[0], std::nullopt);
}

TEST(VcardCards, AValueThatCannotBeDecodedNamesItsLine) {
    std::string warnings;
    ImportCounts counts;
    try {
        (void)cardOf({"FN:Ann", "NOTE;CHARSET=no-such-set:x"}, warnings, counts);
        ADD_FAILURE() << "an unknown character set was taken";
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(),
                     "in.vcf, card 1 (line 1): the character set no-such-set on line 3 is not "
                     "known.");
    }
}

}  // namespace
}  // namespace varnolet::tools::vcard
