// SPDX-License-Identifier: MIT
// Imports of files as phones, address books, Google Contacts, Outlook and spreadsheets write
// them (tests/tools/fixtures/), each checked value by value, and their way back out. Line
// breaks inside a CSV field are kept as the file has them (CR LF in these).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/tools/run_tool.h"

namespace varnolet::testing {
namespace {

const std::filesystem::path kFixtures = TOOLS_FIXTURES;

struct FixtureCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<ContactRow> rows;
    const char* summary;
    std::vector<const char*> warnings;
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.name; }

const std::vector<ContactRow> kAndroidRows = {
    {"Jürgen Müller", "Hauptstraße 1\nBerlin\n10115\nDeutschland", "1953-10-15",
     "juergen@example.org", std::nullopt, "+49 170 1234567", "+49 30 1234567",
     "Kennt sich mit Zügen aus, lange Notiz mit einem weichen Zeilenumbruch darin.\n"
     "Phonetic first name: Juergen\n"
     "Work phone: +49 30 7654321\n"
     "Work fax: +49 30 7654322\n"
     "Work e-mail: j.mueller@example.com\n"
     "Work address: Am Markt 2\n  Potsdam\n  14467\n"
     "Organisation: Beispiel GmbH\n"
     "Title: Ingenieur"},
    {"John Doe", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
     "+1 555 0100", "Categories: Friends"},
};

const std::vector<ContactRow> kIphoneRows = {
    {"Johnny Appleseed", "1 Infinite Loop\nCupertino\nCA\n95014\nUnited States", "1980-07-01",
     "johnny@example.com", std::nullopt, "+1 (408) 555-0101", "+1 408 555 0103",
     "Met at the conference.\nLikes tea, not coffee.\n"
     "Organisation: Example Inc.\n"
     "Title: Engineer\n"
     "Home e-mail: johnny.home@example.net\n"
     "Mobile: +1 408 555 0102\n"
     "Web page: https://example.com/johnny\n"
     "Categories: Work, Friends"},
};

const FixtureCase kFixtureCases[] = {
    {"android-2.1.vcf",
     {},
     kAndroidRows,
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 8 values moved into "
     "Notes, 1 value left out.",
     {"card 1 'Jürgen Müller' (line 1): left out PHOTO"}},
    {"iphone-3.0.vcf",
     {},
     kIphoneRows,
     "Copied 1 contact from '$' into 'out.mdb'; 0 skipped as duplicates, 6 values moved into "
     "Notes, 1 value left out.",
     {"card 1 'Johnny Appleseed' (line 1): left out PHOTO"}},
    {"google.csv",
     {},
     {{"Ann Lee", "12 High St\r\nLeeds LS1 1AA\r\nUnited Kingdom", "1980-07-01", "ann@example.com",
       std::nullopt, "+44 7700 900123", "+44 113 496 0000",
       "Met in Leeds\n"
       "Nickname: Annie\n"
       "Categories: myContacts, Friends\n"
       "Work e-mail: ann.lee@example.org\n"
       "Work phone: +44 113 496 0001\n"
       "Title: Buyer\n"
       "Web page: https://example.org/ann\n"
       "Organisation: Example Ltd"},
      {"Bo Berg", std::nullopt, "--03-15", std::nullopt, std::nullopt, std::nullopt,
       "+46 8 123 456", "Categories: myContacts"}},
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 8 values moved into "
     "Notes, 0 values left out.",
     {"no column for JoiningDate; left empty (NULL)", "Yomi Name, Short Name"}},
    {"outlook.csv",
     {},
     {{"Dr. Carla Diaz", "1 Microsoft Way\nRedmond\nWA\n98052\nUnited States", "5/17/1975",
       "carla@example.com", std::nullopt, "+1 206 555 0142", "+1 206 555 0100",
       "Prefers e-mail.\n"
       "E-mail: carla.diaz@example.org\n"
       "Work phone: +1 425 555 0199\n"
       "Work fax: +1 425 555 0198\n"
       "Title: Manager\n"
       "Home address: 22 Pine St\n  Seattle\n  WA\n  98101\n  United States\n"
       "Organisation: Contoso, Sales"}},
     "Copied 1 contact from '$' into 'out.mdb'; 0 skipped as duplicates, 6 values moved into "
     "Notes, 0 values left out.",
     {"no column for JoiningDate", "Manager's Name"}},
    {"spreadsheet-de.csv",
     {"--encoding", "windows-1252", "--map", "telefon PRIVAT=Phone Number"},
     {{"Jürgen Müller", "Hauptstraße 1", "15.10.1953", "juergen@example.org", "01.02.2020",
       "+49 170 1234567", "+49 30 1234567", "„Grüße“ € 50"},
      {"Renée François", "Rue de l’Église 3\r\nLyon", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, "+33 4 72 00 00 00", std::nullopt}},
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 0 values moved into "
     "Notes, 0 values left out.",
     {}},
    {"outlook-de.csv",
     {},
     {{"Jürgen Müller", "Hauptstraße 1\nBerlin\n10115\nDeutschland", "1970-03-01",
       "juergen@example.org", std::nullopt, "+49 170 1234567", "+49 30 7654321",
       "Kennt sich mit Zügen aus.\r\nFährt gern Rad.\n"
       "Hobby: Modellbahn\n"
       "Title: Ingenieur\n"
       "Home phone: +49 30 1234567\n"
       "Organisation: Beispiel GmbH"},
      {"Renée François", "Rue de l’Église 3\nLyon\n69002\nFrankreich", std::nullopt,
       "renee@example.fr", std::nullopt, "", "", ""}},
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 4 values moved into "
     "Notes, 0 values left out.",
     {"is not valid UTF-8: read as Windows-1252", "--encoding", "no column for JoiningDate",
      "Hobby"}},
    {"thunderbird.csv",
     {},
     {{"Anne Veldhuis", "Lange Nieuwstraat 7\n2e verdieping\nUtrecht\nUtrecht\n3512 PA\nNederland",
       "1988-09-23", "anne@example.nl", std::nullopt, "+31 6 44556677", "+31 30 5550101",
       "Regel een\nRegel twee\n"
       "Screen Name: annev\n"
       "Custom 1: VIP\n"
       "Nickname: Annie\n"
       "E-mail: anne.v@work.example\n"
       "Home phone: +31 30 5550102\n"
       "Fax: +31 30 5550103\n"
       "Title: Adviseur\n"
       "Web page: https://veldhuis.example\n"
       "Work address: Stationsplein 1\n  Utrecht\n  3511 ED\n  Nederland\n"
       "Organisation: Veldhuis Advies, Advies"},
      {"Bo Berg", std::nullopt, "--03-15", "bo@example.se", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt}},
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 10 values moved into "
     "Notes, 0 values left out.",
     {"no column for JoiningDate; left empty (NULL)."}},
    {"thunderbird-de.csv",
     {},
     {{"Karl Schmidt", "Lindenweg 4\nMünchen\n80331\nDeutschland", "1975-12-01", "karl@example.de",
       std::nullopt, "+49 151 2345678", "+49 89 1234567", "Ruft abends an."}},
     "Copied 1 contact from '$' into 'out.mdb'; 0 skipped as duplicates, 0 values moved into "
     "Notes, 0 values left out.",
     {"no column for JoiningDate; left empty (NULL)."}},
    {"apple-3.0.vcf",
     {},
     {{"Kate Appleseed", "2 Park Ave\nCupertino\nCA\n95014\nUnited States", "--04-16",
       "kate@example.com", std::nullopt, "+1 408 555 0111", "+1 408 555 0112",
       "Prefers e-mail.\n"
       "Home e-mail: kate.home@example.com\n"
       "Home phone: +1 408 555 0110"},
      {"Example Inc.", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "+1 408 555 0199", std::nullopt}},
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 2 values moved into "
     "Notes, 0 values left out.",
     {}},
    {"carddav-4.0.vcf",
     {},
     {{"Ada Byron", "Flat 2\n1 Mill Lane, Linton", std::nullopt, "ada.work@example.com",
       std::nullopt, "+44-7700-900002", std::nullopt, "E-mail: ada@example.org"},
      {"Linton Parish Council, Clerk", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, "+44-1632-960111", std::nullopt}},
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 1 value moved into "
     "Notes, 0 values left out.",
     {"card 1 'Choir' (line 1): a group, not a contact; left out.",
      "card 3 'Friends' (line 18): a group, not a contact; left out.",
      "card 4 (line 26): the card is empty; left out."}},
    {"outlook-2.1.vcf",
     {},
     {{"Hans Schröder", "Große Straße 5\nHamburg\n20095\nDeutschland", std::nullopt,
       "hans@example.de", std::nullopt, "+49 171 9876543", "+49 40 123456",
       "Lange Notiz über das Projekt, die Outlook mit einem weichen Zeilenumbruch geteilt hat.\n"
       "Organisation: Beispiel AG\n"
       "Title: Einkäufer"}},
     "Copied 1 contact from '$' into 'out.mdb'; 0 skipped as duplicates, 2 values moved into "
     "Notes, 0 values left out.",
     {"is not valid UTF-8: read as Windows-1252", "--encoding"}},
    {"unicode-text.txt",
     {},
     {{"Zoë Ångström", std::nullopt, std::nullopt, "zoe@example.se", std::nullopt,
       "+46 70 123 45 67", std::nullopt, "Tab\tand \"quote\""},
      {"李小龍", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "☺"}},
     "Copied 2 contacts from '$' into 'out.mdb'; 0 skipped as duplicates, 0 values moved into "
     "Notes, 0 values left out.",
     {"no column for Address, Birthday, JoiningDate, Phone_Number; left empty (NULL)."}},
};

class FixtureImportTest : public ::testing::TestWithParam<FixtureCase> {
  protected:
    TempProgramDir dir;
};

TEST_P(FixtureImportTest, TakesEveryValueAndSaysWhatItDid) {
    const FixtureCase& c = GetParam();
    const std::string source = (kFixtures / c.name).string();
    const bool csv = !source.ends_with(".vcf");
    std::vector<std::string> arguments = {csv ? "import-csv" : "import-vcard"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(source);
    arguments.emplace_back("out.mdb");
    const ToolRun run = runTool(arguments, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readContactFile(dir.path() / "out.mdb"), c.rows);
    std::string summary = c.summary;
    summary.replace(summary.find('$'), 1, source);
    EXPECT_EQ(run.out, summary + "\n");
    for (const char* warning : c.warnings)
        EXPECT_NE(run.err.find(warning), std::string::npos) << warning << "\n" << run.err;
    if (c.warnings.empty()) {
        EXPECT_EQ(run.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureImportTest, ::testing::ValuesIn(kFixtureCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

class RealExportsTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
    void run(const std::vector<std::string>& arguments) {
        const ToolRun result = runTool(arguments, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
    }
};

TEST_F(RealExportsTest, ACardFileGoesOutAndBackInWithEveryValueInBothVersions) {
    for (const char* fixture : {"android-2.1.vcf", "iphone-3.0.vcf", "apple-3.0.vcf",
                                "carddav-4.0.vcf", "outlook-2.1.vcf"}) {
        for (const char* version : {"4.0", "3.0"}) {
            SCOPED_TRACE(std::string(fixture) + " as " + version);
            std::filesystem::remove(file("first.mdb"));
            std::filesystem::remove(file("out.vcf"));
            std::filesystem::remove(file("again.mdb"));
            run({"import-vcard", (kFixtures / fixture).string(), "first.mdb"});
            run({"export-vcard", "--vcard-version", version, "first.mdb", "out.vcf"});
            run({"import-vcard", "out.vcf", "again.mdb"});
            EXPECT_EQ(readContactFile(file("again.mdb")), readContactFile(file("first.mdb")));
            EXPECT_NE(readFile(file("out.vcf")).find(std::string("VERSION:") + version),
                      std::string::npos);
        }
    }
}

TEST_F(RealExportsTest, LabelledNotesLinesGoOutAsPropertiesOtherProgramsRead) {
    run({"import-vcard", (kFixtures / "android-2.1.vcf").string(), "db.mdb"});
    run({"export-vcard", "db.mdb", "out.vcf"});
    const std::string vcf = readFile(file("out.vcf"));
    for (const char* line : {
             "TEL;TYPE=work,voice;VALUE=text;X-VARNOLET-NOTES=TRUE:+49 30 7654321\r\n",
             "TEL;TYPE=work,fax;VALUE=text;X-VARNOLET-NOTES=TRUE:+49 30 7654322\r\n",
             "EMAIL;TYPE=work;X-VARNOLET-NOTES=TRUE:j.mueller@example.com\r\n",
             "ADR;TYPE=work;X-VARNOLET-NOTES=TRUE:;;Am Markt 2\\nPotsdam\\n14467;;;;\r\n",
             "ORG;X-VARNOLET-NOTES=TRUE:Beispiel GmbH\r\n",
             "TITLE;X-VARNOLET-NOTES=TRUE:Ingenieur\r\n",
             "X-PHONETIC-FIRST-NAME;X-VARNOLET-NOTES=TRUE:Juergen\r\n",
             "CATEGORIES;X-VARNOLET-NOTES=TRUE:Friends\r\n",
             "N:Doe;John;;;\r\n",
         })
        EXPECT_NE(vcf.find(line), std::string::npos) << line;
    // The notes' own text stays NOTE; the labelled lines are not in it a second time.
    EXPECT_NE(vcf.find("\r\nNOTE:Kennt sich mit Zügen aus\\, lange"), std::string::npos) << vcf;
    EXPECT_EQ(vcf.find("Work phone:"), std::string::npos) << vcf;
}

TEST_F(RealExportsTest, TheUidStaysTheSameOverExportsAndCopiesAndDiffersBetweenContacts) {
    const std::vector<ContactRow> rows = {
        {"Ann Lee", std::nullopt, std::nullopt, "ann@example.org", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"Ann Lee", std::nullopt, std::nullopt, "ann@example.org", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"Bo", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    makeContactFile(file("db.mdb"), rows);
    run({"export-vcard", "db.mdb", "one.vcf"});
    run({"export-vcard", "db.mdb", "two.vcf"});
    run({"import-vcard", "one.vcf", "copy.mdb"});
    run({"export-vcard", "copy.mdb", "three.vcf"});
    run({"export-vcard", "--vcard-version=3.0", "copy.mdb", "old.vcf"});
    const auto uids = [&](const std::string& name) {
        std::vector<std::string> found;
        std::istringstream lines(readFile(file(name)));
        std::string line;
        while (std::getline(lines, line))
            if (line.starts_with("UID:")) found.push_back(line);
        return found;
    };
    const auto first = uids("one.vcf");
    ASSERT_EQ(first.size(), 3U);
    EXPECT_NE(first[0], first[1]) << "equal contacts are still two cards";
    EXPECT_NE(first[0], first[2]);
    EXPECT_EQ(uids("two.vcf"), first);
    EXPECT_EQ(uids("three.vcf"), first);
    EXPECT_EQ(uids("old.vcf"), first);
}

// A second reader sees each value that import-vcard put into Notes as a property of its own.
TEST_F(RealExportsTest, PythonVobjectSeesTheValuesOfNotesAsTheirOwnProperties) {
    run({"import-vcard", (kFixtures / "android-2.1.vcf").string(), "db.mdb"});
    for (const char* version : {"4.0", "3.0"}) {
        SCOPED_TRACE(version);
        std::filesystem::remove(file("out.vcf"));
        run({"export-vcard", "--vcard-version", version, "db.mdb", "out.vcf"});
        const auto cards = readWithPython("vcard-properties", file("out.vcf"));
        if (!cards) GTEST_SKIP() << "python3 with python3-vobject not available";
        ASSERT_EQ(cards->size(), 2U);
        std::multiset<std::string> seen;
        for (const auto& value : (*cards)[0]) {
            ASSERT_TRUE(value);
            if (!value->starts_with("uid=") && !value->starts_with("n=") &&
                !value->starts_with("bday="))
                seen.insert(*value);
        }
        EXPECT_EQ(seen, (std::multiset<std::string>{
                            "fn=Jürgen Müller",
                            "adr=Hauptstraße 1\nBerlin\n10115\nDeutschland",
                            "adr=Am Markt 2\nPotsdam\n14467",
                            "email=juergen@example.org",
                            "email=j.mueller@example.com",
                            "tel=+49 170 1234567",
                            "tel=+49 30 1234567",
                            "tel=+49 30 7654321",
                            "tel=+49 30 7654322",
                            "note=Kennt sich mit Zügen aus, lange Notiz mit einem weichen "
                            "Zeilenumbruch darin.",
                            "x-phonetic-first-name=Juergen",
                            "org=Beispiel GmbH",
                            "title=Ingenieur",
                        }));
        EXPECT_EQ((*cards)[1], (std::vector<std::optional<std::string>>{
                                   (*cards)[1][0], "fn=John Doe", "n= John  Doe ",
                                   "tel=+1 555 0100", "categories=Friends"}));
    }
}

// khard refuses a card without UID, as CardDAV does; it keeps one card per file.
TEST_F(RealExportsTest, KhardListsEveryExportedContactWithItsName) {
    const std::string khard = VARNOLET_KHARD;
    if (khard.empty()) GTEST_SKIP() << "khard not installed";
    run({"import-vcard", (kFixtures / "android-2.1.vcf").string(), "db.mdb"});
    run({"import-vcard", "--append", (kFixtures / "iphone-3.0.vcf").string(), "db.mdb"});
    for (const char* version : {"4.0", "3.0"}) {
        SCOPED_TRACE(version);
        const std::filesystem::path book = file(std::string("book-") + version);
        std::filesystem::create_directory(book);
        std::filesystem::remove(file("out.vcf"));
        run({"export-vcard", "--vcard-version", version, "db.mdb", "out.vcf"});
        const std::string vcf = readFile(file("out.vcf"));
        int cards = 0;
        for (std::size_t start = 0; start < vcf.size();) {
            const std::string end = "END:VCARD\r\n";
            const std::size_t stop = vcf.find(end, start);
            ASSERT_NE(stop, std::string::npos);
            writeFile(book / ("card" + std::to_string(++cards) + ".vcf"),
                      vcf.substr(start, stop + end.size() - start));
            start = stop + end.size();
        }
        writeFile(file("khard.conf"), "[addressbooks]\n[[book]]\npath = " + book.string() +
                                          "\n[general]\neditor = true\nmerge_editor = true\n");
        const ToolRun listed = runProgram(
            khard, {"-c", file("khard.conf").string(), "list", "--parsable"}, dir.path());
        ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
        EXPECT_EQ(listed.err.find("UID"), std::string::npos) << listed.err;
        for (const char* name : {"Jürgen Müller", "John Doe", "Johnny Appleseed"})
            EXPECT_NE(listed.out.find(std::string("\t") + name + "\t"), std::string::npos)
                << name << "\n"
                << listed.out;
        std::istringstream lines(listed.out);
        std::string line;
        int listedCards = 0;
        while (std::getline(lines, line)) listedCards += line.starts_with("urn:uuid:") ? 1 : 0;
        EXPECT_EQ(listedCards, 3);
    }
}

}  // namespace
}  // namespace varnolet::testing
