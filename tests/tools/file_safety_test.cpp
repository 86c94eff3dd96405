// SPDX-License-Identifier: MIT
// What varnolet-db guarantees about the files it writes: --append adds all or nothing and
// skips contacts that are already there; an interrupted run leaves no temporary file; long
// target names; a full disk is named as the cause; values too long for the file are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/tools/run_tool.h"
#include "tools/contact_file.h"

namespace varnolet::testing {
namespace {

const std::filesystem::path kFixtures = JET_FIXTURES;

class FileSafetyTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
};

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
        {"varnolet.mdb", "Table1 lacks the column(s) Birthday, Email, JoiningDate"},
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

// Another program holds the write lock for longer than the append waits (5 s).
TEST_F(FileSafetyTest, AnAppendToAFileBeingWrittenAddsNothingAndSaysWhy) {
    dir.createContacts({contactNamed("Ann")});
    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Bob,a,b,c,d,e,f,g\r\n");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(dir.database().c_str(), &writer), SQLITE_OK);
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

class InterruptTest : public FileSafetyTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptTest, RemovesTheTemporaryFileAndEndsAsTheSignalWould) {
    const int pid = startTool({"demo", "big.mdb", "1000000000"}, dir.path());
    ASSERT_GT(pid, 0);
    // Wait until the temporary file is there and being filled.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& name : listDirectory(dir.path()))
            started = started || (name.starts_with(".big.mdb.part-") &&
                                  std::filesystem::file_size(file(name)) > 0);
    }
    kill(pid, GetParam());
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? std::string("SIGINT")
                                                         : std::string("SIGTERM");
                         });

// An append ended by a signal half way: SQLite's journal gives the file back as it was to the
// next reader, even when the added pages had already reached the file, and even when that
// reader (an export) only reads.
TEST_P(InterruptTest, AnInterruptedAppendLeavesTheContactsAsTheyWere) {
    makeContactFile(file("target.mdb"), {contactNamed("Ann"), contactNamed("Bob")});
    const ToolRun before = runTool({"export-csv", "target.mdb"}, dir.path());
    ASSERT_EQ(before.status, 0) << before.err;
    const auto fifo = file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, so that neither end waits for the other.
    const int feed = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const int pid = startTool({"import-csv", "--append", "-", "target.mdb"}, dir.path(), fifo);
    ASSERT_GT(pid, 0);
    // Far more than SQLite's page cache holds, so that pages are written to the file itself.
    std::string records = "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n";
    for (int i = 0; i < 8000; ++i)
        records +=
            "Person " + std::to_string(i) + ",a,b,c,d,e,f," + std::string(1000, 'x') + "\r\n";
    ASSERT_EQ(write(feed, records.data(), records.size()), static_cast<ssize_t>(records.size()));
    // The import now waits for more input with the transaction open.
    bool written = false;
    for (int i = 0; i < 2000 && !written; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        written = std::filesystem::file_size(file("target.mdb"), error) > 4'000'000;
    }
    kill(pid, GetParam());
    int status = 0;
    waitpid(pid, &status, 0);
    close(feed);
    ASSERT_TRUE(written);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    const ToolRun after = runTool({"export-csv", "target.mdb"}, dir.path());
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    // The export rolled the cut-off write back: no journal is left.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.fifo", "target.mdb"}));
}

TEST_F(FileSafetyTest, AFullStandardOutputIsNamedAsTheCause) {
    makeContactFile(file("db.mdb"), {contactNamed("Ann")});
    for (const char* command : {"export-csv", "export-vcard"}) {
        const int status = runProgram(VARNOLET_DB, {command, "db.mdb"}, dir.path(), "/dev/null",
                                      "/dev/full", file("err"));
        EXPECT_EQ(status, 1) << command;
        EXPECT_NE(
            readFile(file("err")).find("Cannot write to standard output: No space left on device."),
            std::string::npos)
            << readFile(file("err"));
    }
}

// A file system of 64 KB, mounted for the test (root only).
class SmallDisk {
  public:
    explicit SmallDisk(const std::filesystem::path& where) : where_(where) {
        std::filesystem::create_directory(where_);
        mounted_ = geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount(where_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

TEST_F(FileSafetyTest, AFullDiskIsNamedAsTheCauseAndNoPartOfTheFileStays) {
    const SmallDisk disk(file("small"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    std::vector<ContactRow> rows;
    for (int i = 0; i < 200; ++i) {
        ContactRow row = contactNamed("Person " + std::to_string(i));
        row[7] = std::string(1000, 'x');
        rows.push_back(row);
    }
    makeContactFile(file("db.mdb"), rows);
    ASSERT_EQ(runTool({"export-csv", "db.mdb", "all.csv"}, dir.path()).status, 0);
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"export-csv", "db.mdb", "small/e.csv"},
         "Cannot write 'small/e.csv': No space left on device."},
        {{"export-vcard", "db.mdb", "small/e.vcf"},
         "Cannot write 'small/e.vcf': No space left on device."},
        {{"import-csv", "all.csv", "small/new.mdb"}, "database or disk is full"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.arguments, dir.path());
        EXPECT_EQ(run.status, 1) << c.arguments[0];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(listDirectory(file("small")), std::vector<std::string>{}) << c.arguments[0];
    }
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
