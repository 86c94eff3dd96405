// SPDX-License-Identifier: MIT
// varnolet-db create and demo: the schema, the demo contacts, and files that are never
// overwritten or left half-made.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "platform/files.h"
#include "tests/tools/run_tool.h"

namespace varnolet::testing {
namespace {

std::string schemaOf(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(platform::pathToString(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(sql, ';') FROM sqlite_schema", -1, &select,
                       nullptr);
    std::string sql;
    if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_text(select, 0))
        sql = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return sql;
}

class CreateDemoTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
};

TEST_F(CreateDemoTest, CreateMakesAnEmptyTable1WithTheEightTextColumns) {
    const ToolRun run = runTool({"create", "varnolet.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(schemaOf(dir.database()), kContactTableSql);
    EXPECT_TRUE(dir.readAll().empty());
    EXPECT_NE(run.out.find("varnolet.mdb"), std::string::npos);
}

TEST_F(CreateDemoTest, DemoMakesTwentyFiveContactsByDefaultAndNWhenGiven) {
    ASSERT_EQ(runTool({"demo", "default.mdb"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"demo", "three.mdb", "3"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"demo", "none.mdb", "0"}, dir.path()).status, 0);
    EXPECT_EQ(readContactFile(file("default.mdb")).size(), 25U);
    EXPECT_EQ(readContactFile(file("three.mdb")).size(), 3U);
    EXPECT_TRUE(readContactFile(file("none.mdb")).empty());
    EXPECT_EQ(schemaOf(file("three.mdb")), kContactTableSql);
}

TEST_F(CreateDemoTest, DemoIsTheSameOnEveryRunAndAtEverySize) {
    ASSERT_EQ(runTool({"demo", "a.mdb", "200"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"demo", "b.mdb", "200"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"demo", "c.mdb", "20"}, dir.path()).status, 0);
    const auto a = readContactFile(file("a.mdb"));
    EXPECT_EQ(a, readContactFile(file("b.mdb")));
    const auto c = readContactFile(file("c.mdb"));
    EXPECT_EQ(c, std::vector<ContactRow>(a.begin(), a.begin() + 20));
}

TEST_F(CreateDemoTest, DemoContactsAreVariedAndPlausible) {
    ASSERT_EQ(runTool({"demo", "demo.mdb", "300"}, dir.path()).status, 0);
    const auto rows = readContactFile(file("demo.mdb"));
    std::set<std::string> names;
    std::set<std::string> emails;
    int multiLineNotes = 0;
    int nonAscii = 0;
    int nulls = 0;
    int emptyTexts = 0;
    for (const ContactRow& row : rows) {
        ASSERT_TRUE(row[0] && row[3] && row[2] && row[4] && row[5]);
        names.insert(*row[0]);
        emails.insert(*row[3]);
        const std::string& email = *row[3];
        const std::string domain = email.substr(email.find('@') + 1);
        EXPECT_TRUE(domain == "example.org" || domain == "example.com" || domain == "example.net")
            << email;
        EXPECT_EQ(row[2]->size(), 10U);
        EXPECT_EQ(row[5]->rfind("07700 900", 0), 0U) << *row[5];
        if (row[6]) {
            EXPECT_EQ(row[6]->rfind("01632 960", 0), 0U) << *row[6];
        }
        if (row[7] && row[7]->find('\n') != std::string::npos) ++multiLineNotes;
        for (const auto& value : row) {
            if (!value) {
                ++nulls;
                continue;
            }
            if (value->empty()) ++emptyTexts;
            for (const char c : *value)
                if (static_cast<unsigned char>(c) >= 0x80) {
                    ++nonAscii;
                    break;
                }
        }
    }
    EXPECT_GT(names.size(), 150U);
    EXPECT_EQ(emails.size(), rows.size());
    EXPECT_GT(multiLineNotes, 0);
    EXPECT_GT(nonAscii, 0);
    EXPECT_GT(nulls, 0);
    EXPECT_GT(emptyTexts, 0);
}

// Every command that makes a file, with the file already there.
TEST_F(CreateDemoTest, NoCommandOverwritesAnExistingFile) {
    makeContactFile(file("source.mdb"), {contactNamed("Ann")});
    writeFile(file("contacts.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,"
              "Notes\r\nBob,,,,,,,\r\n");
    writeFile(file("contacts.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\nEND:VCARD\r\n");
    const std::string kept = "precious";
    const std::vector<std::vector<std::string>> commands = {
        {"create", "taken"},
        {"demo", "taken"},
        {"import-csv", "contacts.csv", "taken"},
        {"import-vcard", "contacts.vcf", "taken"},
        {"export-csv", "source.mdb", "taken"},
        {"export-vcard", "source.mdb", "taken"},
    };
    for (const auto& command : commands) {
        writeFile(file("taken"), kept);
        const auto before = listDirectory(dir.path());
        const ToolRun run = runTool(command, dir.path());
        EXPECT_EQ(run.status, 1) << command[0];
        EXPECT_NE(run.err.find("'taken' already exists"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(file("taken")), kept) << command[0];
        EXPECT_EQ(listDirectory(dir.path()), before) << command[0];
    }
}

TEST_F(CreateDemoTest, ADanglingLinkCountsAsAnExistingFile) {
    std::error_code error;
    std::filesystem::create_symlink(dir.path() / "nowhere", file("link.mdb"), error);
    // Windows lets only some users make links, and Wine makes none.
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    EXPECT_EQ(runTool({"create", "link.mdb"}, dir.path()).status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
}

TEST_F(CreateDemoTest, SuccessLeavesOnlyTheTargetAndFailureLeavesNothing) {
    ASSERT_EQ(runTool({"demo", "new.mdb", "10"}, dir.path()).status, 0);
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"new.mdb"});

    writeFile(file("broken.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,"
              "Notes\r\nAnn,,,,,,,\r\n\"unclosed");
    const ToolRun run = runTool({"import-csv", "broken.csv", "half.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"broken.csv", "new.mdb"}));
}

// The first-start message of the distribution build tells users to run exactly this.
TEST_F(CreateDemoTest, CreateAndDemoMakeTheMissingFoldersAndSaySo) {
    for (const std::string command : {"create", "demo"}) {
        const std::filesystem::path top = file(command);
        const std::filesystem::path target = top / "inner" / "varnolet.mdb";
        const ToolRun run = runTool({command, platform::pathToString(target)}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(target)) << command;
        EXPECT_NE(run.out.find("Made the folder '" + platform::pathToString(top) + "'"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Made the folder '" + platform::pathToString(top / "inner") + "'"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(listDirectory(top / "inner"), std::vector<std::string>{"varnolet.mdb"});
    }
    // A folder that is there already is not named.
    const ToolRun again = runTool({"create", "create/second.mdb"}, dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Made the empty contact database 'create/second.mdb'.\n");
}

TEST_F(CreateDemoTest, AFolderThatCannotBeMadeIsAFailureAndLeavesNothing) {
    writeFile(file("plain"), "a file where a folder would have to be");
    const ToolRun run = runTool({"create", "plain/below/x.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Cannot make the folder 'plain/below'"), std::string::npos) << run.err;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"plain"});
}

// Contact files hold what people would not show everyone: only their owner may read them.
TEST_F(CreateDemoTest, NewContactFilesAndFoldersAreTheOwnersOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives new files the rules of their folder";
#endif
    namespace fs = std::filesystem;
    writeFile(
        file("in.csv"),
        "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\nBob,,,,,,,\r\n");
    writeFile(file("in.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\nEND:VCARD\r\n");
    ASSERT_EQ(runTool({"create", "folder/created.mdb"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"demo", "demo.mdb", "3"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"import-csv", "in.csv", "csv.mdb"}, dir.path()).status, 0);
    ASSERT_EQ(runTool({"import-vcard", "in.vcf", "vcf.mdb"}, dir.path()).status, 0);
    for (const char* name : {"folder/created.mdb", "demo.mdb", "csv.mdb", "vcf.mdb"})
        EXPECT_EQ(fs::status(file(name)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
    EXPECT_EQ(fs::status(file("folder")).permissions(), fs::perms::owner_all);
}

}  // namespace
}  // namespace varnolet::testing
