// SPDX-License-Identifier: MIT
// varnolet-db export-vcard and import-vcard: RFC 6350 escaping and folding, round trips,
// cards made elsewhere, and a second reader (python3-vobject).
#include <gtest/gtest.h>

#include <sstream>

#include "formats/notes_lines.h"
#include "formats/text_util.h"
#include "tests/tools/run_tool.h"
#include "tests/tools/tricky_rows.h"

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
        std::filesystem::remove(file("out.mdb"));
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

// The user's own lines that begin with a label stay in NOTE, in their place; only the tail of
// lines that hold a value of their property's kind become properties.
TEST_F(VcardTest, OnlyNotesLinesOfTheirPropertysKindBecomeProperties) {
    ContactRow own{"Ann"};
    own[7] = "Call back.\nPhone: only after 6pm\nTitle: ask about the book";
    ContactRow mixed{"Bob"};
    mixed[7] =
        "Met at the fair.\nE-mail: see his card\nWork phone: +44 20 7946 0102\n"
        "Title: Head of Sales\nWork e-mail: bob@example.com\nWeb page: example.com/bob";
    const std::string vcf = exportOf({own, mixed});
    EXPECT_NE(vcf.find("NOTE:Call back.\\nPhone: only after 6pm\\nTitle: ask about the book\r\n"),
              std::string::npos)
        << vcf;
    EXPECT_NE(vcf.find("NOTE:Met at the fair.\\nE-mail: see his card\r\n"), std::string::npos)
        << vcf;
    EXPECT_NE(vcf.find("TEL;TYPE=work,voice;VALUE=text;X-VARNOLET-NOTES=TRUE:+44 20 7946 0102\r\n"),
              std::string::npos)
        << vcf;
    EXPECT_NE(vcf.find("TITLE;X-VARNOLET-NOTES=TRUE:Head of Sales\r\n"), std::string::npos) << vcf;
    EXPECT_NE(vcf.find("EMAIL;TYPE=work;X-VARNOLET-NOTES=TRUE:bob@example.com\r\n"),
              std::string::npos)
        << vcf;
    EXPECT_NE(vcf.find("URL;X-VARNOLET-NOTES=TRUE:example.com/bob\r\n"), std::string::npos) << vcf;
    EXPECT_EQ(vcf.find("TITLE;X-VARNOLET-NOTES=TRUE:ask"), std::string::npos) << vcf;
    EXPECT_EQ(vcf.find("only after 6pm\r\n"), std::string::npos) << vcf;
    // And back: the same Notes, line for line.
    EXPECT_EQ(importOf(vcf), (std::vector<ContactRow>{own, mixed}));
}

TEST(NotesLines, AValueIsOfItsPropertysKind) {
    const struct {
        const char* label;
        const char* value;
        bool kind;
    } cases[] = {
        {"Phone", "+44 20 7946 0102", true},
        {"Work phone", "(030) 123-45/67", true},
        {"Mobile", "0170 1234567 x89", true},
        {"Fax", "tel:+49-30-1234567", true},
        {"Phone", "only after 6pm", false},
        {"Phone", "12", false},
        {"Home phone", "0301 234 - ask for Kim", false},
        {"Phone", "+49 +30", false},
        {"E-mail", "ann@example.org", true},
        {"Work e-mail", "see his card", false},
        {"E-mail", "ann at example.org", false},
        {"E-mail", "a@b@c", false},
        {"Web page", "https://example.com/a", true},
        {"Web page", "example.com", true},
        {"Web page", "see the flyer", false},
        {"Title", "Head of Sales", true},
        {"Title", "ask about the book", false},
        {"Organisation", "Ärztehaus Mitte", true},
        {"Organisation", "über den Verein", false},
        {"Nickname", "Bobby", true},
        {"Home address", "1 Mill Lane\nLinton", true},
        {"Address", "ring twice at the back", false},
        {"Categories", "Work, Friends", true},
        {"Note", "anything at all\nover two lines", true},
        {"Other name", "two\nlines", false},
    };
    for (const auto& c : cases) {
        const tools::NotesLabel* label = tools::findNotesLabel(c.label);
        ASSERT_NE(label, nullptr) << c.label;
        EXPECT_EQ(tools::holdsValueOfItsKind(*label, c.value), c.kind)
            << c.label << ": " << c.value;
    }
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
        // A byte order mark says UTF-8, so a byte that is not is no other encoding's.
        {"\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nFN:bad\xC3\r\nEND:VCARD\r\n",
         "the value on line 2 is not valid UTF-8"},
        {"\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nADR;LABEL=\"\x80 Mill "
         "Lane\":;;;;;;\r\nEND:VCARD\r\n",
         "card 1 (line 1): a parameter value on line 4 is not valid UTF-8"},
        {"BEGIN:VCARD\r\nFN;CHARSET=NO-SUCH-SET:x\r\nEND:VCARD\r\n",
         "the character set NO-SUCH-SET on line 2 is not known"},
    };
    for (const auto& c : cases) {
        writeFile(file("bad.vcf"), c.vcf);
        const ToolRun run = runTool({"import-vcard", "bad.vcf", "out.mdb"}, dir.path());
        EXPECT_EQ(run.status, 1) << c.vcf;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.mdb")));
    }
}

// One card per case, each showing one rule of the versions the cards are written in.
TEST_F(VcardTest, ImportReadsEachVersionAsItsStandardDefinesIt) {
    const ContactRow none{};
    auto with = [&](std::initializer_list<std::pair<std::size_t, const char*>> values) {
        ContactRow row = none;
        for (const auto& [column, value] : values) row[column] = value;
        return row;
    };
    const struct {
        const char* what;
        std::string card;
        ContactRow row;
    } cases[] = {
        {"2.1 quoted-printable with a charset and a soft line break",
         "VERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=4A=C3=BC=72=67=65=6E=20=\r\n"
         "=4D=C3=BC=6C=6C=65=72\r\n",
         with({{0, "Jürgen Müller"}})},
        {"2.1 quoted-printable in another charset, converted",
         "VERSION:2.1\r\nFN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Ren=E9e\r\n", with({{0, "Renée"}})},
        {"2.1 bare types", "VERSION:2.1\r\nFN:A\r\nTEL;CELL;PREF:07700 900001\r\nTEL;HOME:01\r\n",
         with({{0, "A"}, {5, "07700 900001"}, {6, "01"}})},
        {"4.0 quoted type list and a tel: URI",
         "VERSION:4.0\r\nFN:A\r\nTEL;VALUE=uri;PREF=1;TYPE=\"voice,cell\":tel:+44-20-7946-0101\r\n",
         with({{0, "A"}, {5, "+44-20-7946-0101"}})},
        {"3.0 escapes and folding over a tab",
         "VERSION:3.0\r\nFN:A\\, B\\; C\r\nNOTE:one\\ntwo\\\\three \r\n\tfour\r\n",
         with({{0, "A, B; C"}, {7, "one\ntwo\\three four"}})},
        {"N alone, in the usual order", "VERSION:3.0\r\nN:Doe;John;Q.;Dr.;Jr.\r\n",
         with({{0, "Dr. John Q. Doe Jr."}})},
        {"N beside an empty FN", "VERSION:4.0\r\nFN:\r\nN:Doe;John;;;\r\n",
         with({{0, "John Doe"}})},
        {"grouped properties",
         "VERSION:3.0\r\nitem1.FN:A\r\nitem2.EMAIL;type=INTERNET:a@example.org\r\n",
         with({{0, "A"}, {3, "a@example.org"}})},
        {"lower-case names and parameters", "version:3.0\r\nfn:A\r\ntel;type=cell:1\r\n",
         with({{0, "A"}, {5, "1"}})},
        {"Android's nickname",
         "VERSION:2.1\r\nFN:A\r\nX-ANDROID-CUSTOM:vnd.android.cursor.item/"
         "nickname;Al;1;;;;;;;;;;;;;\r\n",
         with({{0, "A"}, {7, "Nickname: Al"}})},
        {"a 2.1 base64 photo that goes on without blanks",
         "VERSION:2.1\r\nFN:A\r\nPHOTO;ENCODING=BASE64;JPEG:/9j/4AAQ\r\nSkZJRgAB\r\n\r\nNOTE:n\r\n",
         with({{0, "A"}, {7, "n"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = importOf("BEGIN:VCARD\r\n" + c.card + "END:VCARD\r\n");
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0], c.row);
    }
}

TEST_F(VcardTest, BirthdaysWithAFullDateBecomeIsoDatesAndOthersStayAsGiven) {
    const struct {
        const char* bday;
        const char* stored;
    } cases[] = {
        {"BDAY:1953-10-15", "1953-10-15"},
        {"BDAY:19531015", "1953-10-15"},
        {"BDAY:2001-02-03T00:00:00Z", "2001-02-03"},
        {"BDAY:19531015T231000Z", "1953-10-15"},
        {"BDAY;VALUE=date:1980-07-01", "1980-07-01"},
        {"BDAY:--0315", "--03-15"},
        {"BDAY;VALUE=text:--0315", "--0315"},
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-04-16", "--04-16"},
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-02-29", "--02-29"},
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1980-04-16", "1980-04-16"},
        {"BDAY:--1332", "--1332"},
        {"BDAY:1953", "1953"},
        {"BDAY:1953-10", "1953-10"},
        {"BDAY:2001-02-30", "2001-02-30"},
        {"BDAY;VALUE=text:circa 1800", "circa 1800"},
        {"BDAY;VALUE=text:19531015", "19531015"},
    };
    for (const auto& c : cases) {
        const auto rows = importOf(std::string("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\n") + c.bday +
                                   "\r\nEND:VCARD\r\n");
        ASSERT_EQ(rows.size(), 1U) << c.bday;
        EXPECT_EQ(rows[0][2], c.stored) << c.bday;
    }
}

TEST_F(VcardTest, EveryWarningNamesTheCardAndTheLineItStartsOn) {
    writeFile(file("in.vcf"),
              "\xEF\xBB\xBF"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Berg\r\nPHOTO;ENCODING=b:AAAA\r\n"
              "LOGO;VALUE=uri:http://example.org/l.png\r\nX-UNKNOWN-THING:v\r\n"
              "item1.TEL:1\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"
              "item2.TEL:2\r\nitem2.X-ABLabel:Gym\r\n"
              "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Cy;1;;;;;;;;;;;;;\r\n"
              "BDAY:2000-01-01\r\nBDAY:2001-01-01\r\nEND:VCARD\r\n");
    const ToolRun run = runTool({"import-vcard", "in.vcf", "out.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "varnolet-db: warning: in.vcf, card 2 'Bo Berg' (line 5): left out PHOTO and LOGO "
              "(binary values are not kept).\n"
              "varnolet-db: warning: in.vcf, card 2 'Bo Berg' (line 5): left out "
              "X-UNKNOWN-THING, X-ABLABEL and X-ANDROID-CUSTOM, which no column holds.\n"
              "varnolet-db: warning: in.vcf, card 2 'Bo Berg' (line 5): a second BDAY is left "
              "out; keeping the first.\n");
    EXPECT_EQ(run.out,
              "Copied 2 contacts from 'in.vcf' into 'out.mdb'; 0 skipped as duplicates, 1 value "
              "moved into Notes, 6 values left out.\n");
}

TEST_F(VcardTest, ExportOfTextThatIsNotUtf8EndsWithFoldedLinesAndAWarning) {
    makeContactFile(file("db.mdb"), {});
    TempProgramDir other;
    other.createContacts({});
    // Another program stored bytes that are not UTF-8: lone lead bytes, stray continuations.
    other.exec("INSERT INTO Table1 (Name, Notes) VALUES (CAST(X'41FF80C3' AS TEXT), CAST(X'" +
               std::string(200, 'C') + std::string(100, '8') + "' AS TEXT))");
    std::filesystem::remove(file("db.mdb"));
    std::filesystem::copy_file(other.database(), file("db.mdb"));
    for (const char* version : {"4.0", "3.0"}) {
        std::filesystem::remove(file("out.vcf"));
        const ToolRun run =
            runTool({"export-vcard", "--vcard-version", version, "db.mdb", "out.vcf"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("contact 1: the Name value is not valid UTF-8"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("the Notes value is not valid UTF-8"), std::string::npos);
        const std::string vcf = readFile(file("out.vcf"));
        EXPECT_LT(vcf.size(), 1000U);
        std::size_t start = 0;
        while (start < vcf.size()) {
            const std::size_t end = vcf.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - start, 75U);
            start = end + 2;
        }
    }
}

TEST_F(VcardTest, ExportAsVersion3WritesDatesWithDashesAndNumbersWithoutValueText) {
    makeContactFile(file("db.mdb"), {{"Lee, Ann", std::nullopt, "1990-04-15", std::nullopt,
                                      std::nullopt, "07700 900001", "tel:+44", std::nullopt}});
    const ToolRun run = runTool({"export-vcard", "--vcard-version", "3.0", "db.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "BEGIN:VCARD\r\nVERSION:3.0\r\n"
              "UID:urn:uuid:8059887b-e21e-8b50-b067-07c66c8d5577\r\n"
              "FN:Lee\\, Ann\r\nN:Lee;Ann;;;\r\nBDAY:1990-04-15\r\n"
              "TEL;TYPE=cell:07700 900001\r\nTEL;VALUE=text;TYPE=voice:tel:+44\r\n"
              "END:VCARD\r\n");
    EXPECT_EQ(runTool({"export-vcard", "--vcard-version", "2.1", "db.mdb"}, dir.path()).status, 2);
}

TEST_F(VcardTest, ABirthdayWithoutAYearGoesOutInTheFormEachVersionReadsBack) {
    makeContactFile(file("db.mdb"), {{"Ann", std::nullopt, "--04-16", std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt},
                                     {"Bo", std::nullopt, "--0416", std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt}});
    const struct {
        const char* version;
        const char* ann;
        const char* bo;
    } cases[] = {
        {"4.0", "\r\nBDAY:--0416\r\n", "\r\nBDAY;VALUE=text:--0416\r\n"},
        {"3.0", "\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-04-16\r\n", "\r\nBDAY;VALUE=text:--0416\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::filesystem::remove(file("out.vcf"));
        std::filesystem::remove(file("again.mdb"));
        ASSERT_EQ(
            runTool({"export-vcard", "--vcard-version", c.version, "db.mdb", "out.vcf"}, dir.path())
                .status,
            0);
        const std::string vcf = readFile(file("out.vcf"));
        EXPECT_NE(vcf.find(c.ann), std::string::npos) << vcf;
        EXPECT_NE(vcf.find(c.bo), std::string::npos) << vcf;
        ASSERT_EQ(runTool({"import-vcard", "out.vcf", "again.mdb"}, dir.path()).status, 0);
        EXPECT_EQ(readContactFile(file("again.mdb")), readContactFile(file("db.mdb")));
    }
}

// Of several EMAIL or TEL, the one the card prefers fills the column, whichever comes first.
TEST_F(VcardTest, ThePreferredValueFillsTheColumnAndTheOthersGoToNotes) {
    const ContactRow none{};
    auto with = [&](std::initializer_list<std::pair<std::size_t, const char*>> values) {
        ContactRow row = none;
        for (const auto& [column, value] : values) row[column] = value;
        return row;
    };
    const struct {
        const char* what;
        std::string card;
        ContactRow row;
    } cases[] = {
        {"4.0 PREF=1",
         "VERSION:4.0\r\nFN:A\r\nEMAIL;PREF=2:two@example.org\r\nEMAIL;TYPE=work;PREF=1:one@"
         "example.org\r\nEMAIL:three@example.org\r\n",
         with({{0, "A"},
               {3, "one@example.org"},
               {7, "E-mail: two@example.org\nE-mail: three@example.org"}})},
        {"3.0 TYPE=pref",
         "VERSION:3.0\r\nFN:A\r\nTEL;TYPE=HOME:01\r\nTEL;TYPE=WORK,pref:02\r\nTEL;TYPE=CELL:03\r\n"
         "TEL;TYPE=CELL;TYPE=PREF:04\r\n",
         with({{0, "A"}, {5, "04"}, {6, "02"}, {7, "Home phone: 01\nMobile: 03"}})},
        {"2.1 bare PREF",
         "VERSION:2.1\r\nFN:A\r\nEMAIL;INTERNET:a@example.org\r\nEMAIL;INTERNET;PREF:b@example."
         "org\r\n",
         with({{0, "A"}, {3, "b@example.org"}, {7, "E-mail: a@example.org"}})},
        {"the first of two preferred", "VERSION:4.0\r\nFN:A\r\nTEL;PREF=1:01\r\nTEL;PREF=1:02\r\n",
         with({{0, "A"}, {6, "01"}, {7, "Phone: 02"}})},
        {"Apple's label of a grouped TEL",
         "VERSION:3.0\r\nFN:A\r\nTEL;type=HOME:01\r\nitem1.TEL:02\r\nitem1.X-ABLabel:_$!<Mobile>!$_"
         "\r\nitem2.TEL:03\r\nitem2.X-ABLabel:_$!<WorkFAX>!$_\r\nitem3.EMAIL:a@example.org\r\n"
         "item3.X-ABLabel:_$!<Work>!$_\r\n",
         with({{0, "A"}, {3, "a@example.org"}, {5, "02"}, {6, "01"}, {7, "Work fax: 03"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = importOf("BEGIN:VCARD\r\n" + c.card + "END:VCARD\r\n");
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0], c.row);
    }
}

TEST_F(VcardTest, ParameterValuesAreUnescapedAndSoftBreaksJoinIndentedLines) {
    const struct {
        const char* what;
        std::string card;
        std::size_t column;
        const char* value;
    } cases[] = {
        {"4.0 LABEL with backslash escapes",
         "VERSION:4.0\r\nFN:A\r\nADR;LABEL=\"Flat 2\\n1 Mill Lane\\, Linton\\\\East\":;;;;;;\r\n",
         1, "Flat 2\n1 Mill Lane, Linton\\East"},
        {"4.0 LABEL with RFC 6868 carets",
         "VERSION:4.0\r\nFN:A\r\nADR;LABEL=\"Flat 2^n1 ^'Mill^' Lane^^\":;;;;;;\r\n", 1,
         "Flat 2\n1 \"Mill\" Lane^"},
        {"2.1 soft break before an indented line",
         "VERSION:2.1\r\nFN:A\r\nNOTE;ENCODING=QUOTED-PRINTABLE:Zeilenumbru=\r\n "
         "ch=0D=0Aweiter\r\n",
         7, "Zeilenumbruch\r\nweiter"},
        {"2.1 soft break before a line without a blank",
         "VERSION:2.1\r\nFN:A\r\nNOTE;ENCODING=QUOTED-PRINTABLE:Zeilenumbru=\r\nch\r\n", 7,
         "Zeilenumbruch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = importOf("BEGIN:VCARD\r\n" + c.card + "END:VCARD\r\n");
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0][c.column], c.value);
    }
}

TEST_F(VcardTest, GroupsAndEmptyCardsAreLeftOutWithAWarningAndACompanyIsItsOwnName) {
    writeFile(file("in.vcf"),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Choir\r\nMEMBER:urn:uuid:1\r\n"
              "END:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Team\r\nMEMBER:urn:uuid:1\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nORG:Example Ltd;Sales\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Example Inc.\r\nORG:Example Inc.;\r\n"
              "X-ABShowAs:COMPANY\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nORG:Example Ltd\r\nEND:VCARD\r\n");
    const ToolRun run = runTool({"import-vcard", "in.vcf", "out.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "varnolet-db: warning: in.vcf, card 1 'Choir' (line 1): a group, not a contact; left "
              "out.\n"
              "varnolet-db: warning: in.vcf, card 2 'Team' (line 7): a group, not a contact; left "
              "out.\n"
              "varnolet-db: warning: in.vcf, card 3 (line 12): the card is empty; left out.\n"
              "varnolet-db: warning: in.vcf, card 4 (line 17): the card is empty; left out.\n");
    const ContactRow none{};
    auto with = [&](std::initializer_list<std::pair<std::size_t, const char*>> values) {
        ContactRow row = none;
        for (const auto& [column, value] : values) row[column] = value;
        return row;
    };
    EXPECT_EQ(
        readContactFile(file("out.mdb")),
        (std::vector<ContactRow>{with({{0, "Example Ltd, Sales"}}), with({{0, "Example Inc."}}),
                                 with({{0, "Ann Lee"}, {7, "Organisation: Example Ltd"}})}));
    EXPECT_NE(run.out.find("Copied 3 contacts"), std::string::npos) << run.out;
}

// Our own export of a contact without any value is no empty card: it comes back.
TEST_F(VcardTest, AContactWithoutValuesComesBackFromItsOwnExport) {
    const std::vector<ContactRow> rows = {ContactRow{},
                                          {"", "", "", "", "", "", "", ""},
                                          {"", std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    for (const char* version : {"4.0", "3.0"}) {
        SCOPED_TRACE(version);
        makeContactFile(file("db.mdb"), rows);
        std::filesystem::remove(file("out.vcf"));
        ASSERT_EQ(
            runTool({"export-vcard", "--vcard-version", version, "db.mdb", "out.vcf"}, dir.path())
                .status,
            0);
        std::filesystem::remove(file("db.mdb"));
        const ToolRun run = runTool({"import-vcard", "out.vcf", "again.mdb"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readContactFile(file("again.mdb")), rows);
        std::filesystem::remove(file("again.mdb"));
    }
}

TEST_F(VcardTest, ACardInWindows1252IsReadWithEncodingAndANulByteIsRefused) {
    writeFile(
        file("in.vcf"),
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ren\xE9\x65\r\nNOTE;ENCODING=QUOTED-PRINTABLE:Gr=FC=DFe "
        "=80\r\nTITLE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=A9\r\nEND:VCARD\r\n");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--encoding", "windows-1252"},
          std::vector<std::string>{"--encoding=CP1252"}}) {
        std::filesystem::remove(file("out.mdb"));
        std::vector<std::string> arguments = {"import-vcard"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"in.vcf", "out.mdb"});
        const ToolRun run = runTool(arguments, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const ContactRow renee{"Renée",      std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, "Grüße €\nTitle: é"};
        EXPECT_EQ(readContactFile(file("out.mdb")), std::vector<ContactRow>{renee});
    }
    EXPECT_EQ(
        runTool({"import-vcard", "--encoding", "no-such", "in.vcf", "out2.mdb"}, dir.path()).status,
        2);

    // Neither UTF-8 nor Windows-1252.
    writeFile(file("bad.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ren\xE9\x81\r\nEND:VCARD\r\n");
    const ToolRun bad = runTool({"import-vcard", "bad.vcf", "bad.mdb"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("is neither UTF-8 nor Windows-1252"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("--encoding"), std::string::npos) << bad.err;

    for (const std::string& vcf :
         {std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\0B\r\nEND:VCARD\r\n", 45),
          std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:A=00B\r\n"
                      "END:VCARD\r\n")}) {
        writeFile(file("zero.vcf"), vcf);
        const ToolRun run = runTool({"import-vcard", "zero.vcf", "zero.mdb"}, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("card 1 (line 1): the value on line 3 holds a NUL byte"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(file("zero.mdb")));
    }
}

}  // namespace
}  // namespace varnolet::testing
