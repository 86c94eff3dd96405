// SPDX-License-Identifier: MIT
// The portable file calls, with the same expectations on Linux and Windows.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/temp_database.h"

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(PlatformFilesTest, NamesWithAnyLettersSurviveTheRoundTripAndReachTheFileSystem) {
    TempProgramDir dir;
    for (const std::string name : {"plain.mdb", "Zoë Müller.mdb", "контакты.mdb", "連絡先.mdb"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / platform::pathFromString(name);
        EXPECT_EQ(platform::pathToString(path.filename()), name);
        writeText(path, name);
        bool listed = false;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            listed = listed || platform::pathToString(entry.path().filename()) == name;
        EXPECT_TRUE(listed);
        EXPECT_EQ(readText(platform::pathFromString(platform::pathToString(path))), name);
    }
#ifdef _WIN32
    // The native form is UTF-16: "ë" is one character there.
    EXPECT_EQ(platform::pathFromString("Zoë").native(), std::wstring(L"Zo\u00EB"));
#endif
}

TEST(PlatformFilesTest, RenameNoReplaceMovesOntoAFreeNameAndNeverOntoATakenOne) {
    TempProgramDir dir;
    const fs::path from = dir.path() / "new.part";
    const fs::path free = dir.path() / platform::pathFromString("frei für Zoë.mdb");
    writeText(from, "new");
    EXPECT_FALSE(platform::renameNoReplace(from, free));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(readText(free), "new");

    for (const bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a folder" : "a file");
        const fs::path taken = dir.path() / (directory ? "folder.mdb" : "taken.mdb");
        if (directory)
            fs::create_directory(taken);
        else
            writeText(taken, "old");
        writeText(from, "new");
        EXPECT_EQ(platform::renameNoReplace(from, taken), std::errc::file_exists);
        EXPECT_EQ(readText(from), "new");
        if (!directory) {
            EXPECT_EQ(readText(taken), "old");
        }
    }
    EXPECT_TRUE(platform::renameNoReplace(dir.path() / "absent", dir.path() / "other"));
}

TEST(PlatformFilesTest, CreateUniqueFileMakesNewEmptyFilesAndNeverReusesOne) {
    TempProgramDir dir;
    std::set<fs::path> made;
    for (int i = 0; i < 50; ++i) {
        const fs::path file = platform::createUniqueFile(dir.path(), ".Zoë.mdb.part-");
        EXPECT_EQ(file.parent_path(), dir.path());
        EXPECT_EQ(platform::pathToString(file.filename()).rfind(".Zoë.mdb.part-", 0), 0U);
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::file_size(file), 0U);
        EXPECT_TRUE(made.insert(file).second) << "made twice: " << file;
    }
    EXPECT_THROW(platform::createUniqueFile(dir.path() / "absent", "x"), std::system_error);
}

TEST(PlatformFilesTest, FileIdentityTellsFilesApartAndSeesAReplacement) {
    TempProgramDir dir;
    const fs::path first = dir.path() / "first.mdb";
    const fs::path second = dir.path() / "second.mdb";
    writeText(first, "1");
    writeText(second, "2");
    const auto identity = platform::fileIdentity(platform::pathToString(first));
    ASSERT_TRUE(identity);
    EXPECT_EQ(platform::fileIdentity(platform::pathToString(first)), identity);
    EXPECT_NE(platform::fileIdentity(platform::pathToString(second)), identity);
    EXPECT_FALSE(platform::fileIdentity(platform::pathToString(dir.path() / "absent")));

    // Another program puts a new file in its place: the name is the same, the file is not.
    fs::remove(first);
    fs::rename(second, first);
    EXPECT_NE(platform::fileIdentity(platform::pathToString(first)), identity);
}

TEST(PlatformFilesTest, FlushToDiskSucceedsOnAFileAndReportsAMissingOne) {
    TempProgramDir dir;
    const fs::path file = dir.path() / platform::pathFromString("Zoë.mdb");
    writeText(file, "data");
    EXPECT_FALSE(platform::flushToDisk(file));
    EXPECT_EQ(platform::flushToDisk(dir.path() / "absent"), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace varnolet::testing
