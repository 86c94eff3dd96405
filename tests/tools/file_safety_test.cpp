// SPDX-License-Identifier: MIT
// What varnolet-db guarantees about the files it writes, on every system: --append adds all
// or nothing and skips contacts that are already there; long target names; values too long
// for the file are refused. file_safety_posix_test.cpp has the cases of signals and full
// disks.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "contact_file/contact_file.h"
#include "platform/files.h"
#include "tests/tools/file_safety.h"

namespace varnolet::testing {
namespace {

const std::filesystem::path kFixtures = JET_FIXTURES;

ContactRow withNullNotes(ContactRow row) {
    row[7].reset();
    return row;
}

// Each import kind, fed from a file made by its own export, so that only --append is tested.
struct AppendKind {
    const char* import;
    const char* exportCommand;
};

class AppendTest : public FileSafetyTest, public ::testing::WithParamInterface<AppendKind> {};

TEST_P(AppendTest, AddsNewContactsAndSkipsThoseAlreadyThereEqualInEveryColumn) {
    const ContactRow ann = contactNamed("Ann");
    const ContactRow bob = contactNamed("Bob");
    const ContactRow cara = contactNamed("Cara");
    // Equal to Ann but for a NULL where Ann has a text: not a duplicate.
    const ContactRow annWithoutNotes = withNullNotes(ann);
    makeContactFile(file("target.mdb"), {ann, bob});
    makeContactFile(file("source.mdb"), {ann, cara, annWithoutNotes, cara, bob});
    const std::string exported = "source.export";
    ASSERT_EQ(runTool({GetParam().exportCommand, "source.mdb", exported}, dir.path()).status, 0);

    const ToolRun run =
        runTool({GetParam().import, "--append", exported, "target.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Copied 3 contacts from '" + exported + "' into 'target.mdb'; " +
                           "2 skipped as duplicates"),
              std::string::npos)
        << run.out;
    // Contacts of one import are all kept, as a new file would keep them.
    EXPECT_EQ(readContactFile(file("target.mdb")),
              (std::vector<ContactRow>{ann, bob, cara, annWithoutNotes, cara}));
    EXPECT_EQ(listDirectory(dir.path()),
              (std::vector<std::string>{exported, "source.mdb", "target.mdb"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AppendTest,
                         ::testing::Values(AppendKind{"import-csv", "export-csv"},
                                           AppendKind{"import-vcard", "export-vcard"}),
                         [](const ::testing::TestParamInfo<AppendKind>& info) {
                             return std::string(info.param.import).substr(7);
                         });

TEST_F(FileSafetyTest, AppendingAnAccessFileSkipsTheContactsAlreadyCopied) {
#if defined(VARNOLET_WITHOUT_LIBMDB)
    GTEST_SKIP() << "varnolet-db is built without libmdb";
#endif
    const auto source = kFixtures / "varnolet-table1-text5.mdb";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "Access test files not found";
    ASSERT_EQ(runTool({"import-mdb", source.string(), "target.mdb"}, dir.path()).status, 0);
    ToolRun run = runTool({"import-mdb", "--append", source.string(), "target.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Copied 0 contacts"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5 skipped as duplicates"), std::string::npos) << run.out;
    EXPECT_EQ(readContactFile(file("target.mdb")).size(), 5U);
}

TEST_F(FileSafetyTest, AFailedAppendLeavesTheFileAsItWas) {
    makeContactFile(file("target.mdb"), {contactNamed("Ann")});
    const std::string before = readFile(file("target.mdb"));
    // Two good records, then one whose quote never ends: nothing of the three is added.
    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Bob,a,b,c,d,e,f,g\r\nCara,a,b,c,d,e,f,g\r\n\"Dan,a,b,c,d,e,f,g\r\n");
    const ToolRun run = runTool({"import-csv", "--append", "in.csv", "target.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(readFile(file("target.mdb")), before);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.csv", "target.mdb"}));
}

TEST_F(FileSafetyTest, AppendChecksTheTargetAsTheProgramDoes) {
    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Bob,a,b,c,d,e,f,g\r\n");
    dir.createContacts({}, "CREATE TABLE Table1 (Name TEXT, Address TEXT)");
    writeFile(file("text.mdb"), "not a database at all, just some text to be sure\n");
    const struct {
        const char* target;
        const char* message;
    } cases[] = {
        {"absent.mdb", "does not exist"},
        {"varnolet.mdb", "has no column \"Birthday\", \"Email\", \"JoiningDate\""},
        {"text.mdb", "varnolet-db import-csv: "},
    };
    for (const auto& c : cases) {
        const std::string before = readFile(file(c.target));
        const ToolRun run = runTool({"import-csv", "--append", "in.csv", c.target}, dir.path());
        EXPECT_EQ(run.status, 1) << c.target;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(readFile(file(c.target)), before) << c.target;
    }
    EXPECT_FALSE(std::filesystem::exists(file("absent.mdb")));
    // Without --append an existing file is never written.
    const ToolRun refused = runTool({"import-csv", "in.csv", "varnolet.mdb"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    // --append belongs to the imports only.
    const ToolRun usage = runTool({"export-csv", "--append", "varnolet.mdb"}, dir.path());
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("unknown option '--append'"), std::string::npos) << usage.err;
}

// A file made by another program, with rules of its own: an append adds exactly its
// contacts, as the window's saves do, or nothing, and says what the table would have done.
struct TableRuleCase {
    const char* what;
    const char* schema;  // the declarations of Name and Phone_Number
    const char* rules;   // made once Anna, Bob and Cy are in
    const char* records;
    const char* expected;
};

void PrintTo(const TableRuleCase& c, std::ostream* out) { *out << c.what; }

class AppendTableRuleTest : public FileSafetyTest,
                            public ::testing::WithParamInterface<TableRuleCase> {};

TEST_P(AppendTableRuleTest, AddsNothingAndSaysWhatTheTableWouldHaveDone) {
    const TableRuleCase& c = GetParam();
    dir.createContacts({contactNamed("Anna"), contactNamed("Bob"), contactNamed("Cy")},
                       std::string("CREATE TABLE Table1 (") + c.schema + ")");
    if (*c.rules) dir.exec(c.rules);
    writeFile(file("in.csv"),
              std::string("Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n") +
                  c.records);
    const std::string before = dir.bytes();
    const ToolRun run = runTool({"import-csv", "--append", "in.csv", "varnolet.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Nothing was "), std::string::npos) << run.err;
    EXPECT_TRUE(dir.bytes() == before) << "the file changed";
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.csv", "varnolet.mdb"}));
}

#define VARNOLET_COLUMNS(name, phone)                                                       \
    name ", Address TEXT, Birthday TEXT, Email TEXT, JoiningDate TEXT, Mobile TEXT, " phone \
         ", Notes TEXT"

INSTANTIATE_TEST_SUITE_P(
    Rules, AppendTableRuleTest,
    ::testing::Values(
        TableRuleCase{"TriggerDeletesTheContactsThere",
                      VARNOLET_COLUMNS("Name TEXT", "Phone_Number TEXT"),
                      "CREATE TRIGGER purge AFTER INSERT ON Table1 BEGIN "
                      "DELETE FROM Table1 WHERE rowid <> NEW.rowid; END;",
                      "Dora,,,,,,,\r\nEve,,,,,,,\r\n",
                      "contact 1 (Dora): Adding this contact would also have deleted 3 other "
                      "contacts"},
        TableRuleCase{"UniqueReplaceReplacesAStoredContact",
                      VARNOLET_COLUMNS("Name TEXT UNIQUE ON CONFLICT REPLACE", "Phone_Number TEXT"),
                      "", "Dora,,,,,,,\r\nAnna,,,,,,,\r\n",
                      "contact 2 (Anna): Adding this contact would also have deleted 1 other "
                      "contact"},
        TableRuleCase{"UniqueIgnoreDropsAContact",
                      VARNOLET_COLUMNS("Name TEXT UNIQUE ON CONFLICT IGNORE", "Phone_Number TEXT"),
                      "", "Bob,,,,,,0301234,\r\n",
                      "contact 1 (Bob): The table in 'varnolet.mdb' did not store this contact"},
        TableRuleCase{"TriggerRewritesAnotherContactsNotes",
                      VARNOLET_COLUMNS("Name TEXT", "Phone_Number TEXT"),
                      "CREATE TRIGGER touch AFTER INSERT ON Table1 BEGIN "
                      "UPDATE Table1 SET Notes = 'seen' WHERE Name = 'Bob'; END;",
                      "Dora,,,,,,,\r\n", "would also have changed 1 other contact"},
        TableRuleCase{"IntegerColumnDropsTheLeadingZero",
                      VARNOLET_COLUMNS("Name TEXT", "Phone_Number INTEGER"), "",
                      "Dora,,,,,,0301234,\r\n",
                      "would not store Phone Number as given: \"0301234\" would be stored as "
                      "\"301234\" (the column holds numbers)"},
        TableRuleCase{"TriggerFillsAColumnTheContactLeavesEmpty",
                      VARNOLET_COLUMNS("Name TEXT", "Phone_Number TEXT"),
                      "CREATE TRIGGER stamp AFTER INSERT ON Table1 BEGIN "
                      "UPDATE Table1 SET Notes = 'imported' WHERE rowid = NEW.rowid; END;",
                      "Dora,,,,,,,\r\n",
                      "would store Notes, which this contact leaves empty (NULL), as \"imported\""},
        TableRuleCase{"TriggerThatNeverEnds", VARNOLET_COLUMNS("Name TEXT", "Phone_Number TEXT"),
                      "CREATE TRIGGER forever AFTER INSERT ON Table1 BEGIN "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                      "SELECT count(*) FROM n; END;",
                      "Dora,,,,,,,\r\n", "It took too long to add a contact"}),
    [](const auto& info) { return std::string(info.param.what); });

// Rules that keep to the new contact and its values are no reason to refuse it.
TEST_F(FileSafetyTest, AnAppendKeepsToRulesThatTouchOnlyTheNewContacts) {
    dir.createContacts({contactNamed("Anna")},
                       "CREATE TABLE Table1 (" VARNOLET_COLUMNS(
                           "Name TEXT UNIQUE ON CONFLICT IGNORE", "Phone_Number INTEGER") ")");
    dir.exec(
        "CREATE TABLE Log (what TEXT); CREATE TRIGGER logged AFTER INSERT ON Table1 BEGIN "
        "INSERT INTO Log VALUES (NEW.Name); END;");
    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Dora,,,,,,42,\r\nEve,,,,,,,\r\n");
    const ToolRun run = runTool({"import-csv", "--append", "in.csv", "varnolet.mdb"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Copied 2 contacts"), std::string::npos) << run.out;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Anna", "Dora", "Eve"}));
}

// Another program holds the write lock for longer than the append waits (5 s).
TEST_F(FileSafetyTest, AnAppendToAFileBeingWrittenAddsNothingAndSaysWhy) {
    dir.createContacts({contactNamed("Ann")});
    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Bob,a,b,c,d,e,f,g\r\n");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(platform::pathToString(dir.database()).c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ToolRun run = runTool({"import-csv", "--append", "in.csv", "varnolet.mdb"}, dir.path());
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("'varnolet.mdb' is being written by another program; nothing was "
                           "added."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Ann"});
}

// Every command that reads a list, given a folder: the window's words, not SQLite's.
TEST_F(FileSafetyTest, AFolderGivenAsTheListIsNamedAsTheWindowNamesIt) {
    std::filesystem::create_directory(file("folder.mdb"));
    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Bob,a,b,c,d,e,f,g\r\n");
    const std::vector<std::vector<std::string>> commands = {
        {"export-csv", "folder.mdb"},
        {"export-vcard", "folder.mdb"},
        {"import-csv", "--append", "in.csv", "folder.mdb"},
    };
    for (const auto& command : commands) {
        const ToolRun run = runTool(command, dir.path());
        EXPECT_EQ(run.status, 1) << command[0];
        EXPECT_NE(run.err.find("'folder.mdb' is a folder, not a database file."), std::string::npos)
            << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_TRUE(std::filesystem::is_empty(file("folder.mdb")));
}

// SQLite takes a name beginning with "file:" for a URI, which here would open a.mdb.
TEST_F(FileSafetyTest, ANameBeginningWithFileColonIsThatFile) {
#ifdef _WIN32
    GTEST_SKIP() << "a colon is no part of a Windows file name";
#endif
    makeContactFile(file("a.mdb"), {contactNamed("Ann")});
    makeContactFile(file("file:a.mdb"), {contactNamed("Bob")});
    const ToolRun exported = runTool({"export-vcard", "file:a.mdb"}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("FN:Bob"), std::string::npos) << exported.out;
    EXPECT_EQ(exported.out.find("Ann"), std::string::npos) << exported.out;

    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Cara,a,b,c,d,e,f,g\r\n");
    const ToolRun appended =
        runTool({"import-csv", "--append", "in.csv", "file:a.mdb"}, dir.path());
    ASSERT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(readContactFile(file("a.mdb")), std::vector<ContactRow>{contactNamed("Ann")});
    EXPECT_EQ(readContactFile(file("file:a.mdb")).size(), 2U);
}

// Another program holds the file for a second: the export waits for it as the window would.
TEST_F(FileSafetyTest, AnExportWaitsForAnotherProgramsWriteToEnd) {
    makeContactFile(file("db.mdb"), {contactNamed("Ann")});
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(platform::pathToString(file("db.mdb")).c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    const ToolRun run = runTool({"export-csv", "db.mdb"}, dir.path());
    release.join();
    sqlite3_close(writer);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Ann"), std::string::npos) << run.out;
}

TEST_F(FileSafetyTest, ATargetNameOf250CharactersIsWrittenAndNoTemporaryStays) {
    const std::string name = std::string(246, 'n') + ".csv";
    makeContactFile(file("db.mdb"), {contactNamed("Ann")});
    const ToolRun exported = runTool({"export-csv", "db.mdb", name}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    const ToolRun imported = runTool({"import-csv", name, std::string(250, 'd')}, dir.path());
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(readContactFile(file(std::string(250, 'd'))),
              std::vector<ContactRow>{contactNamed("Ann")});
    EXPECT_EQ(listDirectory(dir.path()),
              (std::vector<std::string>{"db.mdb", std::string(250, 'd'), name}));
}

TEST(TemporaryPattern, KeepsTheWholeNameWithin255BytesWithoutSplittingACharacter) {
    const auto patternOf = [](const std::string& name) {
        return tools::temporaryPattern(std::filesystem::path("dir") / name).filename().string();
    };
    EXPECT_EQ(patternOf("e.csv"), ".e.csv.part-XXXXXX");
    const std::string longest = std::string(242, 'a');
    EXPECT_EQ(patternOf(longest), "." + longest + ".part-XXXXXX");
    EXPECT_EQ(patternOf(longest + "b"), "." + longest + ".part-XXXXXX");
    // 241 bytes of 'a' and a two-byte ü that would end at byte 243: the ü is left out whole.
    const std::string cut = patternOf(std::string(241, 'a') + "\xc3\xbc" + "x");
    EXPECT_EQ(cut, "." + std::string(241, 'a') + ".part-XXXXXX");
    EXPECT_EQ(tools::temporaryPattern("e.csv").parent_path(), ".");
}

TEST(StorableLengths, AValueOverTheLimitIsRefusedNamingTheContactAndTheColumn) {
    ContactRow row{"Ann", "1 Road", std::nullopt};
    row[7] = std::string(10, 'x');
    EXPECT_NO_THROW(tools::requireStorableLengths(row, 3, 10));
    row[7] = std::string(11, 'x');
    try {
        tools::requireStorableLengths(row, 3, 10);
        ADD_FAILURE() << "not refused";
    } catch (const tools::ToolError& error) {
        EXPECT_STREQ(error.what(),
                     "contact 3 (Ann): the Notes value has 11 bytes, more than the 10 that a "
                     "contact file holds in one value; nothing was written.");
    }
    row[0] = std::string(60, 'L');
    EXPECT_EQ(tools::contactLabel(7, row), "contact 7 (" + std::string(40, 'L') + "...)");
    row[0].reset();
    EXPECT_EQ(tools::contactLabel(7, row), "contact 7");
}

}  // namespace
}  // namespace varnolet::testing
