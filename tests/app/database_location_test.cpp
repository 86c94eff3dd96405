// SPDX-License-Identifier: MIT
// Which file start-up opens, under each database location of the build: the rule is one
// function, so both settings are tested here in one build.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/database_location.h"
#include "tests/app/scoped_variable.h"

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

TEST(DatabaseLocationTest, XdgDataHomeFallsBackToTheHomeDirectory) {
    const struct {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data/ada", "/home/ada", "/data/ada"},
        {nullptr, "/home/ada", "/home/ada/.local/share"},
        {"", "/home/ada", "/home/ada/.local/share"},
        {"relative/dir", "/home/ada", "/home/ada/.local/share"},
        {"/Mein Ordner/daten", "/home/ada", "/Mein Ordner/daten"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xdgDataHome(c.xdgDataHome, c.home), c.expected)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
}

TEST(DatabaseLocationTest, ProgramLocationLeavesTheFileToTheLoadHandler) {
    const StartupDatabase database = startupDatabase(DatabaseLocation::Program, "");
    EXPECT_EQ(database.file, "");
    EXPECT_FALSE(database.offerToCreate);
}

TEST(DatabaseLocationTest, AServerListIsOpenedByItsNameAsGivenUnderEitherLocation) {
    for (const std::string name :
         {"postgresql://ada@db.example.org/contacts", "postgres://ada@/contacts?host=/run/pg",
          "postgresql://?service=office"}) {
        for (const DatabaseLocation location :
             {DatabaseLocation::Program, DatabaseLocation::User}) {
            const StartupDatabase database = startupDatabase(location, name);
            EXPECT_EQ(database.file, name);
            EXPECT_FALSE(database.offerToCreate) << name;
        }
    }
    // A file whose name merely begins like one is a file of the working directory.
    EXPECT_NE(startupDatabase(DatabaseLocation::Program, "postgresql:contacts").file,
              "postgresql:contacts");
}

// XDG_DATA_HOME and HOME are the Unix rule; Windows asks QStandardPaths.
#ifndef _WIN32
TEST(DatabaseLocationTest, UserLocationIsTheXdgDataFileAndMayBeOffered) {
    const ScopedVariable data("XDG_DATA_HOME", "/srv/data home");
    const StartupDatabase database = startupDatabase(DatabaseLocation::User, "");
    EXPECT_EQ(database.file, "/srv/data home/varnolet/varnolet.mdb");
    EXPECT_TRUE(database.offerToCreate);

    const ScopedVariable unset("XDG_DATA_HOME", nullptr);
    const ScopedVariable home("HOME", "/home/grace");
    EXPECT_EQ(startupDatabase(DatabaseLocation::User, "").file,
              "/home/grace/.local/share/varnolet/varnolet.mdb");
}
#endif

TEST(DatabaseLocationTest, AGivenFileIsTakenFromTheWorkingDirectoryUnderBothLocations) {
    const fs::path working = fs::current_path();
    for (const DatabaseLocation location : {DatabaseLocation::Program, DatabaseLocation::User}) {
        const struct {
            std::string given;
            std::string expected;
        } cases[] = {
            {"other.mdb", (working / "other.mdb").string()},
            {"lists/work.mdb", (working / "lists" / "work.mdb").string()},
#ifdef _WIN32
            {"C:\\srv\\lists\\abs.mdb", "C:\\srv\\lists\\abs.mdb"},
#else
            {"/srv/lists/abs.mdb", "/srv/lists/abs.mdb"},
#endif
        };
        for (const auto& c : cases) {
            const StartupDatabase database = startupDatabase(location, c.given);
            EXPECT_EQ(database.file, c.expected) << c.given;
            // A file the user names is never made, whatever the build.
            EXPECT_FALSE(database.offerToCreate) << c.given;
        }
    }
}

}  // namespace
}  // namespace varnolet::testing
