// SPDX-License-Identifier: MIT
// varnolet-db import-mdb on real Access files, and the date form it writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "access/mdb_import.h"
#include "tests/tools/run_tool.h"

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

// A varnolet-db built without libmdb reads no Access file; it says so instead, which
// WithoutLibmdbAnAccessFileIsRefusedWithTheReason checks.
#if defined(VARNOLET_WITHOUT_LIBMDB)
#define REQUIRE_LIBMDB() GTEST_SKIP() << "varnolet-db is built without libmdb"
#else
#define REQUIRE_LIBMDB() (void)0
#endif

TEST_F(MdbImportTest, CopiesEveryRowInOrderWithNonAsciiTextLineBreaksAndNulls) {
    REQUIRE_LIBMDB();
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
    REQUIRE_LIBMDB();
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
    REQUIRE_LIBMDB();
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
    REQUIRE_LIBMDB();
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

#ifdef VARNOLET_WITHOUT_LIBMDB
TEST_F(MdbImportTest, WithoutLibmdbAnAccessFileIsRefusedWithTheReason) {
    const auto source = copyOf("varnolet-table1-text5.mdb");
    REQUIRE_FIXTURE(source);
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("import-mdb is not available"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "varnolet.mdb"));
}
#endif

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

TEST(OleDateText, IsNothingOutsideTheYears100To9999AndTheRawNumberStaysExact) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* raw;
    } cases[] = {
        {nan, "NaN"},
        {infinity, "Infinity"},
        {-infinity, "-Infinity"},
        {1e15, "1e+15"},
        {-1e15, "-1e+15"},
        {-657435.0, "-657435"},
        {-657434.5, nullptr},
        {2958466.0, "2958466"},
        {2958465.9999999, "2958465.9999999"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        if (!c.raw) {
            EXPECT_EQ(tools::oleDateText(c.value), "0100-01-01 12:00:00");
            continue;
        }
        EXPECT_EQ(tools::oleDateText(c.value), std::nullopt) << c.raw;
        EXPECT_EQ(tools::rawNumberText(c.value), c.raw);
    }
}

// Table1 of varnolet-table1-text5.mdb as a damaged or odd file would hold it: the Birthday
// column turned into a date column whose values are out-of-range doubles, and the Notes column
// into a memo column whose values are no memo headers; the first one points at a page beyond
// the file, which libmdb reads as "" with only a note on standard error.
std::string withDamagedDatesAndMemos(std::string bytes) {
    constexpr std::size_t kTable1Page = 24 * 4096;
    constexpr std::size_t kColumns = kTable1Page + 63;  // 25 bytes per column, type first
    constexpr std::size_t kColumnEntry = 25;
    bytes[kColumns + 2 * kColumnEntry] = 0x08;  // Birthday: date/time
    bytes[kColumns + 7 * kColumnEntry] = 0x0c;  // Notes: memo
    const double dates[] = {std::numeric_limits<double>::quiet_NaN(), 1e15, -1e15, 36526.75,
                            -657435.5};
    const auto ucs2 = [](const std::string& text) {
        std::string wide;
        for (const char c : text) wide += std::string{c, '\0'};
        return wide;
    };
    for (int i = 0; i < 5; ++i) {
        const std::string birthday = "195" + std::to_string(i + 1) + "-0" + std::to_string(i + 2) +
                                     "-0" + std::to_string(i + 2);
        const auto at = bytes.find(ucs2(birthday));
        if (at == std::string::npos) return {};
        std::memcpy(bytes.data() + at, &dates[i], sizeof dates[i]);
    }
    const auto memo = bytes.find(ucs2("Note for 1"));
    if (memo == std::string::npos) return {};
    const std::uint32_t header[3] = {0x40000000U | 10U, 0x00ffff00U, 0};
    std::memcpy(bytes.data() + memo, header, sizeof header);
    return bytes;
}

TEST_F(MdbImportTest, OutOfRangeDatesAreKeptAsNumbersAndDamagedMemosAreReported) {
    REQUIRE_LIBMDB();
    const auto source = copyOf("varnolet-table1-text5.mdb");
    REQUIRE_FIXTURE(source);
    writeFile(source, withDamagedDatesAndMemos(readFile(source)));
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Copied 5 contacts"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4 values left out"), std::string::npos) << run.out;
    const auto rows = dir.readAll();
    ASSERT_EQ(rows.size(), 5U);
    const char* birthdays[] = {"NaN", "1e+15", "-1e+15", "2000-01-01 18:00:00", "-657435.5"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][2], birthdays[i]);
        // Nothing of a damaged memo is stored: not "", not bytes of the page.
        EXPECT_EQ(rows[i][7], std::nullopt) << i;
        EXPECT_EQ(rows[i][0], "Person 00000" + std::to_string(i + 1));
    }
    EXPECT_NE(run.err.find("contact 1 (Person 000001): the Birthday value is no date of the "
                           "years 100 to 9999; kept as the number NaN"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("contact 1 (Person 000001): the Notes value is a damaged memo"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("contact 5 (Person 000005): the Notes value is a damaged memo"),
              std::string::npos)
        << run.err;
    // libmdb's own notes on standard error are not passed on.
    EXPECT_EQ(run.err.find("Warning: "), std::string::npos) << run.err;
}

TEST_F(MdbImportTest, AColumnWithNoTextFormIsWarnedAboutOnceAndEachOfItsValuesCounted) {
    REQUIRE_LIBMDB();
    const auto source = copyOf("varnolet-table1-text5.mdb");
    REQUIRE_FIXTURE(source);
    std::string bytes = readFile(source);
    constexpr std::size_t kAddressType = 24 * 4096 + 63 + 25;
    bytes[kAddressType] = 0x0b;  // an OLE object column: binary, nothing to show as text
    writeFile(source, bytes);
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Copied 5 contacts"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5 values left out"), std::string::npos) << run.out;
    const std::string warning = "the column Address holds a type that has no text form";
    const auto first = run.err.find(warning);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(warning, first + 1), std::string::npos) << run.err;
    for (const auto& row : dir.readAll()) EXPECT_EQ(row[1], std::nullopt);
}

// A file found by fuzzing on which libmdb dumps its pages to standard output before the
// reading child meets its memory limit.
TEST_F(MdbImportTest, WhatLibmdbPrintsNeverReachesTheCommandsOutput) {
    REQUIRE_LIBMDB();
    const auto source =
        std::filesystem::path(MDB_REGRESSIONS) / "oom-1cac732fd087660d51838d7f0f1bb5ace01772e9";
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The cause depends on how the build meets the limit (a sanitizer reports it its own way).
    EXPECT_EQ(run.err.find("varnolet-db import-mdb: Cannot read the Access file '" +
                           source.string() + "': it is damaged; the reader stopped with "),
              0U)
        << run.err;
}

// Cut and overwritten copies of a good file: whatever libmdb makes of them, the import ends in
// success or a message naming the file, never in a crash, and leaves no file behind when it
// fails.
struct Damage {
    const char* name;
    std::size_t keep;    // bytes kept of the file
    std::size_t offset;  // where garbage starts
    std::size_t length;  // how many bytes of garbage
};

class MdbDamageTest : public MdbImportTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(MdbDamageTest, EndsInAMessageOrSuccessNeverACrash) {
    const auto source = copyOf("varnolet-table1-text5.mdb");
    REQUIRE_FIXTURE(source);
    std::string bytes = readFile(source);
    const Damage& damage = GetParam();
    bytes.resize(std::min(bytes.size(), damage.keep));
    unsigned seed = 12345;
    for (std::size_t i = damage.offset; i < std::min(bytes.size(), damage.offset + damage.length);
         ++i) {
        seed = seed * 1103515245U + 12345U;
        bytes[i] = static_cast<char>(seed >> 16U);
    }
    writeFile(source, bytes);
    const ToolRun run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err;
    if (run.status == 1) {
        EXPECT_NE(run.err.find(source.string()), std::string::npos) << run.err;
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"varnolet-table1-text5.mdb"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, MdbDamageTest,
    ::testing::Values(Damage{"OnlyTheHeaderPage", 4096, 0, 0},
                      Damage{"CutInTheCatalogue", 9000, 0, 0},
                      Damage{"CutBeforeTheRows", 100000, 0, 0},
                      Damage{"CutInTheRows", 110000, 0, 0},
                      Damage{"GarbledCatalogue", SIZE_MAX, 2 * 4096, 4096},
                      Damage{"GarbledTableDefinition", SIZE_MAX, 24 * 4096, 600},
                      Damage{"GarbledRows", SIZE_MAX, 109000, 3000},
                      Damage{"GarbledHeaderAfterTheSignature", SIZE_MAX, 64, 2000}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

#ifndef _WIN32
// Windows has no file mode that keeps its owner from reading.
TEST_F(MdbImportTest, AFileTheUserMayNotReadIsReportedAsSuch) {
    const auto source = copyOf("varnolet-table1-text5.mdb");
    REQUIRE_FIXTURE(source);
    std::filesystem::permissions(source, std::filesystem::perms::none);
    ToolRun run;
    if (geteuid() != 0) {
        run = runTool({"import-mdb", source.string(), "varnolet.mdb"}, dir.path());
    } else {
        // root reads every file: the tool runs as nobody, in a directory nobody may write.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        const auto err = dir.path() / "stderr";
        const int status = runProgram("setpriv",
                                      {"--reuid=65534", "--regid=65534", "--clear-groups",
                                       VARNOLET_DB, "import-mdb", source.string(), "varnolet.mdb"},
                                      dir.path(), "/dev/null", "/dev/null", err);
        if (status == -1 || readFile(err).find("setpriv") == 0)
            GTEST_SKIP() << "cannot run the tool as another user";
        run.status = status;
        run.err = readFile(err);
        std::filesystem::remove(err);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("Cannot read the Access file '" + source.string() + "': Permission denied."),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("not an Access"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.database()));
}
#endif

}  // namespace
}  // namespace varnolet::testing
