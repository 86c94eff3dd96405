// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/store/store_fixture.h"

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

struct BadFileCase {
    const char* label;
    std::function<void(TempProgramDir&)> make;
    const char* expected;  // part of the description
};

void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.label; }

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFileTest, IsReportedByNameAndLeftUntouched) {
    VARNOLET_FILE_ONLY("bad files");
    const BadFileCase& c = GetParam();
    TempProgramDir dir;
    c.make(dir);
    const bool existed = fs::exists(dir.database());
    const std::string before = existed && fs::is_regular_file(dir.database()) ? dir.bytes() : "";

    DataControl control;
    FakeBoxes boxes;
    control.bind(&boxes);
    control.DatabaseName = dir.database().string();
    const StoreError error = storeErrorOf([&] { control.open(); });
    EXPECT_NE(error.description().find(c.expected), std::string::npos) << error.description();
    EXPECT_NE(error.description().find(dir.database().string()), std::string::npos)
        << "the description names the file: " << error.description();
    EXPECT_EQ(error.kind(), StoreErrorKind::NotOpen);

    // Every later operation repeats the reason; the boxes are empty.
    EXPECT_EQ(storeErrorOf([&] { (void)control.Recordset(); }).description(), error.description());
    control.present();
    EXPECT_EQ(boxes.texts, (std::array<std::string, 8>{}));

    EXPECT_EQ(fs::exists(dir.database()), existed) << "opening never creates the file";
    if (existed && fs::is_regular_file(dir.database())) {
        EXPECT_TRUE(dir.bytes() == before) << "the file changed";
    }
    EXPECT_FALSE(fs::exists(dir.database().string() + "-journal"));
}

const std::string kJetHeader =
    std::string("\0\1\0\0Standard Jet DB\0", 20) + std::string(2028, '\0');

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFileCase{"Missing", [](TempProgramDir&) {}, "does not exist"},
        BadFileCase{"Directory", [](TempProgramDir& d) { fs::create_directory(d.database()); },
                    "is a folder"},
        BadFileCase{"Empty", [](TempProgramDir& d) { writeBytes(d.database(), ""); }, "is empty"},
        BadFileCase{"PlainText",
                    [](TempProgramDir& d) { writeBytes(d.database(), "Name,Address\nAnn,Road\n"); },
                    "not a Varnolet database"},
        BadFileCase{"AccessFile", [](TempProgramDir& d) { writeBytes(d.database(), kJetHeader); },
                    "varnolet-db import-mdb"},
        BadFileCase{"NoTable1",
                    [](TempProgramDir& d) { d.createContacts({}, "CREATE TABLE Other (Name)"); },
                    "has no table \"Table1\""},
        BadFileCase{"MissingColumns",
                    [](TempProgramDir& d) {
                        d.createContacts({},
                                         "CREATE TABLE Table1 (Name, Address, Birthday, "
                                         "JoiningDate, Mobile, Phone_Number)");
                    },
                    "has no column \"Email\", \"Notes\""},
        BadFileCase{"View",
                    [](TempProgramDir& d) {
                        d.createContacts({}, std::string(kContactTableSql) + ";");
                        d.exec(
                            "ALTER TABLE Table1 RENAME TO Real; CREATE VIEW Table1 AS "
                            "SELECT * FROM Real");
                    },
                    "is a view"},
        BadFileCase{"EveryRowidNameTaken",
                    [](TempProgramDir& d) {
                        d.createContacts({},
                                         "CREATE TABLE Table1 (rowid, _rowid_, oid, Name, "
                                         "Address, Birthday, Email, JoiningDate, Mobile, "
                                         "Phone_Number, Notes)");
                    },
                    "hide the row numbers"},
        BadFileCase{"WithoutRowid",
                    [](TempProgramDir& d) {
                        d.createContacts({},
                                         "CREATE TABLE Table1 (Name TEXT PRIMARY KEY, Address, "
                                         "Birthday, Email, JoiningDate, Mobile, "
                                         "Phone_Number, Notes) WITHOUT ROWID");
                    },
                    "WITHOUT ROWID"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OpenTest, ADamagedFileIsReportedAsDamaged) {
    VARNOLET_FILE_ONLY("a damaged file");
    TempProgramDir dir;
    dir.createContacts({contactNamed("A")});
    std::string bytes = dir.bytes();
    // Keep the header, wreck the schema page.
    for (std::size_t i = 100; i < bytes.size() && i < 4096; ++i) bytes[i] = '\xAA';
    writeBytes(dir.database(), bytes);
    DataControl control;
    control.DatabaseName = dir.database().string();
    EXPECT_NE(storeErrorOf([&] { control.open(); }).description().find("damaged"),
              std::string::npos);
    EXPECT_TRUE(dir.bytes() == bytes) << "the file changed";
}

TEST_F(StoreTest, ColumnNamesMatchWhateverTheirLetterCase) {
    dir.createContacts({},
                       "CREATE TABLE table1 (name, address, birthday, email, joiningdate, "
                       "mobile, phone_number, notes)");
    dir.exec("INSERT INTO table1 (name) VALUES ('A')");
    reopen();
    EXPECT_EQ(boxes.texts[0], "A");
}

TEST_F(StoreTest, AColumnNamedRowidDoesNotConfuseTheOrder) {
    VARNOLET_FILE_ONLY("SQLite's rowid");
    dir.createContacts({},
                       "CREATE TABLE Table1 (rowid TEXT, Name, Address, Birthday, Email, "
                       "JoiningDate, Mobile, Phone_Number, Notes)");
    dir.exec("INSERT INTO Table1 (rowid, Name) VALUES ('z', 'first'), ('a', 'second')");
    reopen();
    EXPECT_EQ(boxes.texts[0], "first");
    control.Recordset().MoveNext();
    EXPECT_EQ(control.text(0), "second");
}

}  // namespace
}  // namespace varnolet::testing
