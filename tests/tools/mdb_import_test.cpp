// SPDX-License-Identifier: MIT
// varnolet-db import-mdb on real Access files, and the date form it writes.
#include <gtest/gtest.h>

#include <ostream>

#include <cctype>

#include "tests/tools/run_tool.h"
#include "tools/mdb_import.h"

namespace varnolet::testing {
namespace {

const std::filesystem::path kFixtures = JET_FIXTURES;

class MdbImportTest : public ::testing::Test {
  protected:
    TempProgramDir dir;

    // The fixtures are read-only and shared: every test works on its own copy.
    std::filesystem::path copyOf(const std::string& fixture) {
        const std::filesystem::path source = kFixtures / fixture;
        if (!std::filesystem::exists(source)) return {};
        std::filesystem::path copy = dir.path() / fixture;
        std::filesystem::copy_file(source, copy);
        std::filesystem::permissions(
            copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return copy;
    }
};

#define REQUIRE_FIXTURE(path) \
    ASSERT_FALSE((path).empty()) << "Access test file missing from " << kFixtures

TEST_F(MdbImportTest, CopiesEveryRowInOrderWithNonAsciiTextLineBreaksAndNulls) {
    const auto source = copyOf("varnolet-table1-text5.mdb");
    REQUIRE_FIXTURE(source);
    const std::string before = readFile(source);
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Copied 5 contacts"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(source), before);

    const auto rows = dir.readAll();
    ASSERT_EQ(rows.size(), 5U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(rows[i][0], "Person 00000" + n);
        EXPECT_EQ(rows[i][1], n + " Main Street\r\nSpringfield");
        EXPECT_EQ(rows[i][3], "p" + n + "@example.org");
        EXPECT_EQ(rows[i][4], "2020-01-01");
        EXPECT_EQ(rows[i][5], "+49 170 000000" + n);
        EXPECT_EQ(rows[i][6], "030 00000" + n);
    }
    EXPECT_EQ(rows[0][2], "1951-02-02");
    EXPECT_EQ(rows[4][2], "1955-06-06");
    EXPECT_EQ(rows[0][7], "Note for 1");
    EXPECT_EQ(rows[2][7], std::nullopt);
    EXPECT_EQ(rows[4][7], "Note for 5 Grüße ☺");
}

TEST_F(MdbImportTest, AnEmptyTable1GivesAnEmptyDatabase) {
    const auto source = copyOf("varnolet-table1-empty.mdb");
    REQUIRE_FIXTURE(source);
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Copied 0 contacts"), std::string::npos) << run.out;
    EXPECT_TRUE(dir.readAll().empty());
}

struct BadAccessFile {
    const char* fixture;
    const char* message;
};

void PrintTo(const BadAccessFile& file, std::ostream* out) { *out << file.fixture; }

class MdbImportRefusalTest : public MdbImportTest,
                             public ::testing::WithParamInterface<BadAccessFile> {};

TEST_P(MdbImportRefusalTest, NamesWhatIsMissingAndMakesNoFile) {
    const auto source = copyOf(GetParam().fixture);
    REQUIRE_FIXTURE(source);
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.database()));
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{GetParam().fixture});
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MdbImportRefusalTest,
    ::testing::Values(
        BadAccessFile{"jet4-a2000-table1-pk.mdb",
                      "Table1 lacks the contact column(s) Name, Address, Birthday, Email, "
                      "JoiningDate, Mobile, Phone_Number, Notes (it has: ID, Data)"},
        BadAccessFile{"jet4-a2000-overflow-delcol.mdb", "Table1 lacks the contact column(s) Name"},
        BadAccessFile{"jet3-a97-deltest.mdb", "has no table Table1 (its tables: Table)"},
        BadAccessFile{"jet4-a2003-unicodecomp.mdb", "has no table Table1"}),
    [](const ::testing::TestParamInfo<BadAccessFile>& info) {
        std::string name;
        for (const char* c = info.param.fixture; *c != '.'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(MdbImportTest, AFileThatIsNotAnAccessDatabaseIsRefused) {
    makeContactFile(dir.path() / "sqlite.mdb", {contactNamed("Ann")});
    writeFile(dir.path() / "text.mdb", "just some text\n");
    for (const char* name : {"sqlite.mdb", "text.mdb"}) {
        const ToolRun run = runTool({"import-mdb", name, "out.mdb"}, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is not an Access (Jet) database"), std::string::npos) << run.err;
    }
    const ToolRun missing = runTool({"import-mdb", "absent.mdb", "out.mdb"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.mdb"));
}

TEST_F(MdbImportTest, ExportingAnAccessFileNamesTheImportCommand) {
    const auto source = copyOf("varnolet-table1-text5.mdb");
    REQUIRE_FIXTURE(source);
    const ToolRun run = runTool({"export-csv", source.string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("varnolet-db import-mdb"), std::string::npos) << run.err;
}

TEST(OleDateText, CountsDaysFrom1899December30WithTimeOnlyWhenThereIsOne) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30"},
        {1.0, "1899-12-31"},
        {2.5, "1900-01-01 12:00:00"},
        {60.0, "1900-02-28"},
        {61.0, "1900-03-01"},
        {36526.0, "2000-01-01"},
        {36526.75, "2000-01-01 18:00:00"},
        {45000.0 + 3723.0 / 86400.0, "2023-03-15 01:02:03"},
        {45000.9999999, "2023-03-16"},
        {-1.25, "1899-12-29 06:00:00"},
        {-657434.0, "0100-01-01"},
        {2958465.0, "9999-12-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::oleDateText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace varnolet::testing
