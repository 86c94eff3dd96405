// SPDX-License-Identifier: MIT
// varnolet-db export-vcard and import-vcard: RFC 6350 escaping and folding, round trips,
// cards made elsewhere, and a second reader (python3-vobject).
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/run_tool.h"
#include "tests/tools/tricky_rows.h"
#include "tools/text_util.h"

namespace varnolet::testing {
namespace {

class VcardTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

    std::string exportOf(const std::vector<ContactRow>& rows) {
        makeContactFile(file("db.mdb"), rows);
        const ToolRun run = runTool({"export-vcard", "db.mdb"}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    std::vector<ContactRow> importOf(const std::string& vcf) {
        writeFile(file("in.vcf"), vcf);
        const ToolRun run = runTool({"import-vcard", "in.vcf", "out.mdb"}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return readContactFile(file("out.mdb"));
    }
};

TEST_F(VcardTest, ExportWritesOneVersion4CardPerContact) {
    const std::string vcf =
        exportOf({{"Ann, Lee", "1 Road\nTown", "1990-04-15", "ann@example.org", "2020-01-02",
                   "07700 900001", "01632 960001", "likes; tea"}});
    EXPECT_EQ(vcf,
              "BEGIN:VCARD\r\n"
              "VERSION:4.0\r\n"
              "UID:urn:uuid:b844b8ba-041f-8701-aa2d-528187f23ea4\r\n"
              "FN:Ann\\, Lee\r\n"
              "N:Ann;Lee;;;\r\n"
              "ADR:;;1 Road\\nTown;;;;\r\n"
              "BDAY:19900415\r\n"
              "EMAIL:ann@example.org\r\n"
              "TEL;VALUE=text;TYPE=cell:07700 900001\r\n"
              "TEL;VALUE=text;TYPE=voice:01632 960001\r\n"
              "NOTE:likes\\; tea\r\n"
              "X-VARNOLET-JOINING-DATE:2020-01-02\r\n"
              "END:VCARD\r\n");
}

TEST_F(VcardTest, NullLeavesThePropertyOutAndTheEmptyTextKeepsIt) {
    const std::string vcf = exportOf(
        {{std::nullopt, "", std::nullopt, "", std::nullopt, std::nullopt, "", std::nullopt}});
    EXPECT_EQ(vcf,
              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:31764399-649c-8404-b117-74b2fd578ba5\r\n"
              "FN;X-VARNOLET-NULL=TRUE:\r\nN:;;;;\r\nADR:;;;;;;\r\n"
              "EMAIL:\r\nTEL;VALUE=text;TYPE=voice:\r\nEND:VCARD\r\n");
}

TEST_F(VcardTest, LinesAreFoldedAt75OctetsWithoutSplittingACharacter) {
    const std::string vcf = exportOf(trickyRows());
    std::size_t folded = 0;
    std::size_t start = 0;
    while (start < vcf.size()) {
        const std::size_t end = vcf.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends in CRLF";
        const std::string line = vcf.substr(start, end - start);
        EXPECT_LE(line.size(), 75U) << line;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_TRUE(tools::isValidUtf8(line)) << "a character split at a fold: " << line;
        if (!line.empty() && line[0] == ' ') ++folded;
        start = end + 2;
    }
    EXPECT_GT(folded, 5U);
}

TEST_F(VcardTest, DatabaseToVcardToDatabaseToVcardIsExact) {
    const std::string first = exportOf(trickyRows());
    EXPECT_EQ(importOf(first), trickyRows());
    const ToolRun again = runTool({"export-vcard", "out.mdb", "again.vcf"}, dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(file("again.vcf")), first);
}

// What a reader that knows only RFC 6350 sees: line breaks are LF, a BDAY date is YYYYMMDD.
std::optional<std::string> asStandardReaderSees(const std::optional<std::string>& value,
                                                bool isBirthday = false) {
    if (!value) return value;
    std::string text;
    for (std::size_t i = 0; i < value->size(); ++i) {
        if ((*value)[i] == '\r' && i + 1 < value->size() && (*value)[i + 1] == '\n') continue;
        text += (*value)[i];
    }
    if (isBirthday && text.size() == 10 && text[4] == '-' && text != "1990-02-30")
        text = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    return text;
}

TEST_F(VcardTest, PythonVobjectReadsTheSameValues) {
    auto rows = trickyRows();
    // RFC 6350 has no escape for a CR that a value mixes with bare LFs; our "\r" is for our
    // own reader, so a standard reader is shown only breaks of one kind.
    rows[2][7] = "bare\nLF only";
    makeContactFile(file("db.mdb"), rows);
    ASSERT_EQ(runTool({"export-vcard", "db.mdb", "out.vcf"}, dir.path()).status, 0);
    const auto cards = readWithPython("vcard", file("out.vcf"));
    if (!cards) GTEST_SKIP() << "python3 with python3-vobject not available";
    ASSERT_EQ(cards->size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& card = (*cards)[r];
        const auto& row = rows[r];
        ASSERT_EQ(card.size(), 9U);
        EXPECT_EQ(card[0], "4.0");
        EXPECT_EQ(card[1], asStandardReaderSees(row[0]).value_or("")) << r;
        EXPECT_EQ(card[2], asStandardReaderSees(row[1])) << r;
        EXPECT_EQ(card[3], asStandardReaderSees(row[2], true)) << r;
        EXPECT_EQ(card[4], asStandardReaderSees(row[3])) << r;
        EXPECT_EQ(card[5], asStandardReaderSees(row[4])) << r;
        EXPECT_EQ(card[6], asStandardReaderSees(row[5])) << r;
        EXPECT_EQ(card[7], asStandardReaderSees(row[6])) << r;
        EXPECT_EQ(card[8], asStandardReaderSees(row[7])) << r;
    }
}

TEST_F(VcardTest, ImportTakesCardsMadeElsewhere) {
    const auto rows = importOf(
        "BEGIN:VCARD\n"
        "VERSION:3.0\n"
        "N:Lee;Ann;;;\n"
        "item1.FN:Ann Lee\n"
        "ADR;TYPE=home:;;12 High St;Linton;;AB1 2CD;UK\n"
        "BDAY:1980-07-01\n"
        "EMAIL;TYPE=INTERNET:ann@example.com\n"
        "EMAIL:second@example.com\n"
        "TEL;CELL:07700 900777\n"
        "TEL;TYPE=HOME,VOICE:01632 960777\n"
        "NOTE:a long note that was fo\n"
        " lded by its writer\n"
        "END:VCARD\n"
        "\n"
        "BEGIN:VCARD\r\n"
        "VERSION:4.0\r\n"
        "FN:Bo\r\n"
        "ADR;LABEL=\"Flat 2^n1 Mill Lane\":;;;;;;\r\n"
        "TEL;VALUE=uri;TYPE=\"voice,work\":tel:+44-1632-960000\r\n"
        "END:VCARD\r\n");
    EXPECT_EQ(rows, (std::vector<ContactRow>{
                        {"Ann Lee", "12 High St\nLinton\nAB1 2CD\nUK", "1980-07-01",
                         "ann@example.com", std::nullopt, "07700 900777", "01632 960777",
                         "a long note that was folded by its writer\nE-mail: second@example.com"},
                        {"Bo", "Flat 2\n1 Mill Lane", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, "+44-1632-960000", std::nullopt}}));
}

TEST_F(VcardTest, MalformedInputIsRefusedWithItsPlace) {
    const struct {
        std::string vcf;
        const char* message;
    } cases[] = {
        {"BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\n", "card 1 (line 1): the card has no END"},
        {"FN:Ann\r\n", "line 1: content outside BEGIN:VCARD"},
        {"END:VCARD\r\n", "END:VCARD without BEGIN:VCARD"},
        {"BEGIN:VCARD\r\nno colon here\r\nEND:VCARD\r\n", "line 2 is not a content line"},
        {"BEGIN:VCARD\r\nFN:bad\xC3\r\nEND:VCARD\r\n", "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        writeFile(file("bad.vcf"), c.vcf);
        const ToolRun run = runTool({"import-vcard", "bad.vcf", "out.mdb"}, dir.path());
        EXPECT_EQ(run.status, 1) << c.vcf;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.mdb")));
    }
}

}  // namespace
}  // namespace varnolet::testing
