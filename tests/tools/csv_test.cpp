// SPDX-License-Identifier: MIT
// varnolet-db export-csv and import-csv: RFC 4180, the NULL convention, round trips, and a
// second reader (Python's csv module).
#include <gtest/gtest.h>

#include "store/contact_table.h"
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

TEST_F(CsvTest, ImportLeavesOutOtherColumnsWithAWarning) {
    const ToolRun run = importCsv(
        "Name,Address,Birthday,Email,Extra,JoiningDate,Mobile,Phone_Number,Notes\r\n"
        "Ann,a,b,c,dropped,d,e,f,g\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning"), std::string::npos);
    EXPECT_NE(run.err.find("Extra"), std::string::npos) << run.err;
    EXPECT_EQ(readContactFile(file("out.mdb")),
              (std::vector<ContactRow>{{"Ann", "a", "b", "c", "d", "e", "f", "g"}}));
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
        {"Name,Address,Email\r\n",
         "lacks the column(s) Birthday, JoiningDate, Mobile, "
         "Phone_Number, Notes"},
        {"Name,Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n",
         "names the column Name twice"},
        {std::string(kHeader) + "a,b,c\r\n", "record 2 (line 2): it has 3 fields, the header 8"},
        {std::string(kHeader) + "\"open,,,,,,,\r\n", "a quoted field is not closed"},
        {std::string(kHeader) + "a\"b,,,,,,,\r\n", "a quote stands inside an unquoted field"},
        {std::string(kHeader) + "\"a\"b,,,,,,,\r\n", "text follows a closing quote"},
        {std::string(kHeader) + "\"x\ny\",,,,,,,\r\nbad\xFF,,,,,,,\r\n",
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

}  // namespace
}  // namespace varnolet::testing
