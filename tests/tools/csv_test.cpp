// SPDX-License-Identifier: MIT
// varnolet-db export-csv and import-csv: RFC 4180, the NULL convention, round trips, and a
// second reader (Python's csv module).
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "contact/contact_table.h"
#include "formats/csv.h"
#include "platform/files.h"
#include "tests/tools/run_tool.h"
#include "tests/tools/tricky_rows.h"

namespace varnolet::testing {
namespace {

constexpr const char* kHeader =
    "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n";

class CsvTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

    ToolRun importCsv(const std::string& csv) {
        writeFile(file("in.csv"), csv);
        return runTool({"import-csv", "in.csv", "out.mdb"}, dir.path());
    }
};

TEST_F(CsvTest, ExportQuotesOnlyWhatNeedsItAndWritesNullAsAnEmptyField) {
    makeContactFile(file("db.mdb"),
                    {{"Ann", "", std::nullopt, "a,b", "say \"hi\"", "x\r\ny", "z\nw", "plain"}});
    const ToolRun run = runTool({"export-csv", "db.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kHeader) +
                           "Ann,\"\",,\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\",\"z\nw\",plain\r\n");
}

TEST_F(CsvTest, DatabaseToCsvToDatabaseToCsvIsExact) {
    makeContactFile(file("db.mdb"), trickyRows());
    ASSERT_EQ(runTool({"export-csv", "db.mdb", "first.csv"}, dir.path()).status, 0);
    const ToolRun imported = runTool({"import-csv", "first.csv", "again.mdb"}, dir.path());
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("Copied 7 contacts"), std::string::npos) << imported.out;
    EXPECT_EQ(readContactFile(file("again.mdb")), trickyRows());
    ASSERT_EQ(runTool({"export-csv", "again.mdb", "second.csv"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(file("second.csv")), readFile(file("first.csv")));
}

TEST_F(CsvTest, PythonsCsvModuleReadsTheSameValues) {
    makeContactFile(file("db.mdb"), trickyRows());
    ASSERT_EQ(runTool({"export-csv", "db.mdb", "out.csv"}, dir.path()).status, 0);
    const auto records = readWithPython("csv", file("out.csv"));
    if (!records) GTEST_SKIP() << "python3 not available";
    const auto rows = trickyRows();
    ASSERT_EQ(records->size(), rows.size() + 1);
    for (std::size_t i = 0; i < kColumnNames.size(); ++i)
        EXPECT_EQ((*records)[0][i], std::string(kColumnNames[i]));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ((*records)[r + 1].size(), 8U);
        // CSV has no NULL of its own: Python reads ours as the empty text.
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ((*records)[r + 1][i], rows[r][i].value_or("")) << r << "," << i;
    }
}

TEST_F(CsvTest, ImportTakesColumnsInAnyOrderAByteOrderMarkAndLfLineEnds) {
    const ToolRun run = importCsv(
        "\xEF\xBB\xBFnotes,NAME,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number\n"
        "\"multi\nline\",Ann,,\"\",b,j,m,p\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        readContactFile(file("out.mdb")),
        (std::vector<ContactRow>{{"Ann", std::nullopt, "", "b", "j", "m", "p", "multi\nline"}}));
}

TEST_F(CsvTest, ImportKeepsOtherColumnsInNotesWithAWarning) {
    const ToolRun run = importCsv(
        "Name,Address,Birthday,Email,Extra,JoiningDate,Mobile,Phone_Number,Notes\r\n"
        "Ann,a,b,c,kept,d,e,f,g\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning"), std::string::npos);
    EXPECT_NE(run.err.find("Extra"), std::string::npos) << run.err;
    EXPECT_EQ(readContactFile(file("out.mdb")),
              (std::vector<ContactRow>{{"Ann", "a", "b", "c", "d", "e", "f", "g\nExtra: kept"}}));
}

TEST_F(CsvTest, ImportReadsStandardInputForADash) {
    writeFile(file("ignored"), "");
    const ToolRun run = runTool({"import-csv", "-", "out.mdb"}, dir.path(),
                                std::string(kHeader) + "Ann,,,,,,,\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readContactFile(file("out.mdb")).size(), 1U);
}

TEST_F(CsvTest, MalformedInputIsRefusedWithItsPlace) {
    const struct {
        std::string csv;
        const char* message;
    } cases[] = {
        {"", "is empty"},
        {"Name,Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n",
         "names the column Name twice"},
        {std::string(kHeader) + "a,b,c\r\n", "record 2 (line 2): it has 3 fields, the header 8"},
        {std::string(kHeader) + "\"open,,,,,,,\r\n", "a quoted field is not closed"},
        {std::string(kHeader) + "a\"b,,,,,,,\r\n", "a quote stands inside an unquoted field"},
        {std::string(kHeader) + "\"a\"b,,,,,,,\r\n", "text follows a closing quote"},
        // A byte order mark says UTF-8, so a byte that is not is no other encoding's.
        {"\xEF\xBB\xBF" + std::string(kHeader) + "\"x\ny\",,,,,,,\r\nbad\xFF,,,,,,,\r\n",
         "record 3 (line 4): it is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const ToolRun run = importCsv(c.csv);
        EXPECT_EQ(run.status, 1) << c.csv;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.mdb")));
    }
}

TEST_F(CsvTest, ExportOfAFileThatIsNotAContactDatabaseFails) {
    writeFile(file("text.mdb"), "not a database at all, just text that is long enough.....");
    TempProgramDir other;
    other.createContacts({}, "CREATE TABLE Table1 (Name TEXT, Address TEXT)");
    std::filesystem::copy_file(other.database(), file("narrow.mdb"));
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"absent.mdb", "does not exist"},
        {"text.mdb", "not a Varnolet database"},
        {"narrow.mdb",
         "lacks the column(s) Birthday, Email, JoiningDate, Mobile, Phone_Number, "
         "Notes"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool({"export-csv", c.name}, dir.path());
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_TRUE(run.out.empty() || run.out == kHeader) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST_F(CsvTest, ExportReadsATableNamedInAnotherLetterCaseAsTheProgramDoes) {
    TempProgramDir other;
    other.createContacts({},
                         "CREATE TABLE table1 (Name, Address, Birthday, Email, "
                         "JoiningDate, Mobile, Phone_Number, Notes)");
    other.exec("INSERT INTO table1 (Name) VALUES ('Ann')");
    std::filesystem::copy_file(other.database(), file("lower.mdb"));
    const ToolRun run = runTool({"export-csv", "lower.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kHeader) + "Ann,,,,,,,\r\n");
}

// What a file brings, as raw bytes: separator, encoding and headers vary; the contact is one.
TEST_F(CsvTest, ImportFindsTheSeparatorTheEncodingAndTheHeadersItIsGiven) {
    const ContactRow ann{"Ann Lee",    std::nullopt,   std::nullopt, "ann@example.org",
                         std::nullopt, "07700 900001", std::nullopt, std::nullopt};
    const ContactRow zoe{"Zoë",        std::nullopt,   std::nullopt, "zoë@example.org",
                         std::nullopt, "07700 900001", std::nullopt, std::nullopt};
    auto utf16 = [](std::string_view ascii, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : ascii) {
            bytes += bigEndian ? '\0' : c;
            bytes += bigEndian ? c : '\0';
        }
        return bytes;
    };
    const struct {
        const char* what;
        std::string csv;
        std::vector<std::string> options;
        ContactRow row;
    } cases[] = {
        {"commas", "Name,Email,Mobile\r\nAnn Lee,ann@example.org,07700 900001\r\n", {}, ann},
        {"semicolons, a comma inside a field",
         "Name;Email;Mobile\r\n\"Ann Lee\";ann@example.org;07700 900001\r\n",
         {},
         ann},
        {"tabs", "Name\tEmail\tMobile\nAnn Lee\tann@example.org\t07700 900001\n", {}, ann},
        {"the window's captions in another letter case",
         "NAME;e-mail;MOBILE\r\nAnn Lee;ann@example.org;07700 900001\r\n",
         {},
         ann},
        {"Outlook's name parts and headers",
         "First Name,Last Name,E-mail Address,Mobile Phone\r\nAnn,Lee,ann@example.org,07700 "
         "900001\r\n",
         {},
         ann},
        {"Outlook's birthday it does not know",
         "First Name,Last Name,E-mail Address,Mobile Phone,Birthday\r\nAnn,Lee,ann@example.org,"
         "07700 900001,0/0/00\r\n",
         {},
         ann},
        {"Google's headers",
         "Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - "
         "Value\r\nAnn,Lee,* Home,ann@example.org,Mobile,07700 900001\r\n",
         {},
         ann},
        {"--map for a header of its own",
         "Name,Mail,Handy\r\nAnn Lee,ann@example.org,07700 900001\r\n",
         {"--map", "mail=Email", "--map", "Handy=mobile"},
         ann},
        {"a trailing blank line and one between the records",
         "Name,Email,Mobile\r\n\r\nAnn Lee,ann@example.org,07700 900001\r\n\r\n",
         {},
         ann},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBFName,Email,Mobile\r\nZoë,zoë@example.org,07700 900001\r\n",
         {},
         zoe},
        {"UTF-16LE with a byte order mark",
         utf16("Name\tEmail\tMobile\r\nZo\xEB\tzo\xEB@example.org\t07700 900001\r\n", false),
         {},
         zoe},
        {"UTF-16BE with a byte order mark",
         utf16("Name\tEmail\tMobile\r\nZo\xEB\tzo\xEB@example.org\t07700 900001\r\n", true),
         {},
         zoe},
        {"Windows-1252 on request",
         "Name;Email;Mobile\r\nZo\xEB;zo\xEB@example.org;07700 900001\r\n",
         {"--encoding", "windows-1252"},
         zoe},
        {"ISO-8859-15 on request",
         "Name;Email;Mobile\r\nZo\xEB;zo\xEB@example.org;07700 900001\r\n",
         {"--encoding=ISO-8859-15"},
         zoe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file("out.mdb"));
        writeFile(file("in.csv"), c.csv);
        std::vector<std::string> arguments = {"import-csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"in.csv", "out.mdb"});
        const ToolRun run = runTool(arguments, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readContactFile(file("out.mdb")), std::vector<ContactRow>{c.row});
    }
}

TEST_F(CsvTest, MissingColumnsGetOneWarningAndUnknownHeadersAreNamed) {
    const ToolRun run =
        importCsv("Name,Telefon,Email,Fax Nummer\r\nAnn,1,a@example.org,2\r\nBo,3,,\r\nCy,,,\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "varnolet-db: warning: in.csv: no column for Address, Birthday, JoiningDate, "
              "Mobile, Phone_Number, Notes; left empty (NULL).\n"
              "varnolet-db: warning: in.csv: the column(s) Telefon, Fax Nummer have no column of "
              "their own; their values go into Notes as labelled lines.\n");
    EXPECT_EQ(run.out,
              "Copied 3 contacts from 'in.csv' into 'out.mdb'; 0 skipped as duplicates, 3 values "
              "moved into Notes, 0 values left out.\n");
    const auto rows = readContactFile(file("out.mdb"));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], (ContactRow{"Ann", std::nullopt, std::nullopt, "a@example.org", std::nullopt,
                                   std::nullopt, std::nullopt, "Telefon: 1\nFax Nummer: 2"}));
    EXPECT_EQ(rows[1][7], "Telefon: 3");
    EXPECT_EQ(rows[2][7], std::nullopt);
}

TEST_F(CsvTest, AFileThatFitsNothingIsRefusedWithWhatWasFound) {
    const struct {
        std::string csv;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"Rufname;Familie;Gasse;Stadt;Leitzahl;Fon;Funk;Post;Geb\r\na;b;c;d;e;f;g;h;i\r\n",
         {},
         "separator ';', 9 columns, 0 matched"},
        {"Rufname;Familie;Gasse;Stadt;Leitzahl;Fon;Funk;Post;Geb\r\na;b;c;d;e;f;g;h;i\r\n",
         {},
         "The headers found: Rufname, Familie, Gasse"},
        {"a\tb\r\n1\t2\r\n", {}, "separator tab, 2 columns, 0 matched"},
        {"Name,Email\r\nAnn,a\r\n", {"--map", "Mail=Email"}, "--map names the header 'Mail'"},
        {"Name;Email\r\nZo\xEB\x81;z\r\n", {}, "name the file's encoding with --encoding"},
        {"Name\r\n\xFF\xFEZ\0", {"--encoding", "no-such-encoding"}, "is not known"},
        {"Name\r\nA\r\n", {"--map", "Name=Nowhere"}, "'Nowhere' is not a column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile(file("in.csv"), c.csv);
        std::vector<std::string> arguments = {"import-csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"in.csv", "out.mdb"});
        const ToolRun run = runTool(arguments, dir.path());
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.mdb")));
    }
}

// What a spreadsheet gets: the values it would run or rewrite begin with an apostrophe.
std::vector<ContactRow> asExcelExportHasThem(std::vector<ContactRow> rows) {
    for (ContactRow& row : rows)
        for (auto& value : row)
            if (value && tools::spreadsheetWouldRewrite(*value)) value = "'" + *value;
    return rows;
}

TEST_F(CsvTest, ExcelExportBeginsWithAByteOrderMarkAndEndsEveryRecordInCrLf) {
    makeContactFile(file("db.mdb"), trickyRows());
    ASSERT_EQ(runTool({"export-csv", "--excel", "db.mdb", "excel.csv"}, dir.path()).status, 0);
    makeContactFile(file("guarded.mdb"), asExcelExportHasThem(trickyRows()));
    ASSERT_EQ(runTool({"export-csv", "guarded.mdb", "plain.csv"}, dir.path()).status, 0);
    const std::string excel = readFile(file("excel.csv"));
    EXPECT_EQ(excel, "\xEF\xBB\xBF" + readFile(file("plain.csv")));
    EXPECT_TRUE(excel.ends_with("\r\n"));
    // Python reads it as a spreadsheet program does, with the mark taken off.
    const auto records = readWithPython("csv-bom", file("excel.csv"));
    if (!records) GTEST_SKIP() << "python3 not available";
    const auto expected = asExcelExportHasThem(trickyRows());
    ASSERT_EQ(records->size(), expected.size() + 1);
    EXPECT_EQ((*records)[0][0], "Name");
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ((*records)[r + 1][i], expected[r][i].value_or("")) << r << "," << i;
}

// Values that a spreadsheet would run (a formula: a link that leaks what the sheet holds) or
// rewrite (a phone number losing its zero or plus, 1e5 becoming 100000) are marked as text;
// a plain export keeps them byte for byte.
TEST_F(CsvTest, ExcelExportMarksFormulasAndNumbersThatASpreadsheetWouldRewrite) {
    const struct {
        const char* value;
        bool guarded;
    } cases[] = {
        {"=HYPERLINK(\"https://example.com/?\"&A1,\"Click\")", true},
        {"=1+1", true},
        {"+49 30 1234567", true},
        {"-2+3", true},
        {"@SUM(A1:A9)", true},
        {"\tindented", true},
        {"\rcarriage", true},
        {"0301234", true},
        {"0301 234567", true},
        {"07700-900 (123)", true},
        {"1e5", true},
        {"2.5E-3", true},
        {"1234567890123456", true},
        {"Ann Lee", false},
        {"42", false},
        {"0", false},
        {"0.5", false},
        {"1990-04-15", false},
        {"e5", false},
        {"1e", false},
        {"0301 ask for Kim", false},
        {"ann@example.org", false},
        {"'quoted", false},
    };
    std::vector<ContactRow> rows;
    for (const auto& c : cases) {
        ContactRow row;
        row[7] = c.value;
        rows.push_back(row);
        EXPECT_EQ(tools::spreadsheetWouldRewrite(c.value), c.guarded) << c.value;
    }
    makeContactFile(file("db.mdb"), rows);
    ASSERT_EQ(runTool({"export-csv", "--excel", "db.mdb", "excel.csv"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"export-csv", "db.mdb", "plain.csv"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"import-csv", "excel.csv", "excel.mdb"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"import-csv", "plain.csv", "plain.mdb"}, dir.path()).status, 0);
    const auto excel = readContactFile(file("excel.mdb"));
    ASSERT_EQ(excel.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(excel[i][7], (cases[i].guarded ? "'" : "") + std::string(cases[i].value))
            << cases[i].value;
    EXPECT_EQ(readContactFile(file("plain.mdb")), rows);
    EXPECT_NE(readFile(file("plain.csv")).find("\r\n,,,,,,,=1+1\r\n"), std::string::npos);
}

// Another program may store a NUL inside a text; the imports refuse it, so the export says so.
TEST_F(CsvTest, ExportOfATextWithANulByteWritesItWithAWarning) {
    TempProgramDir other;
    other.createContacts({});
    other.exec("INSERT INTO Table1 (Name, Notes) VALUES ('Ann', CAST(X'610062' AS TEXT))");
    std::filesystem::copy_file(other.database(), file("zero.mdb"));
    const ToolRun run = runTool({"export-csv", "zero.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "varnolet-db: warning: contact 1 (Ann): the Notes value holds a NUL byte; written as "
              "it stands.\n");
    EXPECT_EQ(run.out, std::string(kHeader) + std::string("Ann,,,,,,,a\0b\r\n", 15));
}

// A column named rowid does not decide the order: the rows come out in the order of their
// row numbers, as the window shows them.
TEST_F(CsvTest, ExportKeepsTheWindowsOrderWhenAColumnIsNamedRowid) {
    TempProgramDir other;
    other.createContacts({},
                         "CREATE TABLE Table1 (Name TEXT, Address TEXT, Birthday TEXT, Email TEXT, "
                         "JoiningDate TEXT, Mobile TEXT, Phone_Number TEXT, Notes TEXT, rowid)");
    other.exec("INSERT INTO Table1 (Name, rowid) VALUES ('Ann', 3), ('Bob', 2), ('Cy', 1)");
    std::filesystem::copy_file(other.database(), file("shadowed.mdb"));
    const ToolRun run = runTool({"export-csv", "shadowed.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kHeader) + "Ann,,,,,,,\r\nBob,,,,,,,\r\nCy,,,,,,,\r\n");
}

TEST_F(CsvTest, ExportOfAWithoutRowidTableIsRefusedInWords) {
    TempProgramDir other;
    other.createContacts(
        {},
        "CREATE TABLE Table1 (Name TEXT PRIMARY KEY, Address TEXT, Birthday TEXT, "
        "Email TEXT, JoiningDate TEXT, Mobile TEXT, Phone_Number TEXT, Notes TEXT) "
        "WITHOUT ROWID");
    other.exec("INSERT INTO Table1 (Name) VALUES ('Ann')");
    std::filesystem::copy_file(other.database(), file("norowid.mdb"));
    for (const char* command : {"export-csv", "export-vcard"}) {
        const ToolRun run = runTool({command, "norowid.mdb"}, dir.path());
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.err.find("Table1 is a WITHOUT ROWID table"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("no such column"), std::string::npos) << run.err;
    }
}

// Two running programs on one file, through the system's own file locks (byte-range locks on
// Windows): while this process holds the file exclusively, the export in another process
// fails with a message and writes nothing; once the lock goes, it succeeds.
TEST_F(CsvTest, AnExportWhileAnotherProgramHoldsTheFileFailsCleanlyThenSucceeds) {
    makeContactFile(file("db.mdb"), {{"Ann", "", "", "", "", "", "", ""}});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(platform::pathToString(file("db.mdb")).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ToolRun locked = runTool({"export-csv", "db.mdb", "out.csv"}, dir.path());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("db.mdb"), std::string::npos) << locked.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.csv")));

    const ToolRun run = runTool({"export-csv", "db.mdb", "out.csv"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(file("out.csv")),
              std::string(kHeader) + "Ann,\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

}  // namespace
}  // namespace varnolet::testing
