// SPDX-License-Identifier: MIT
// The command line of varnolet as the parser reads it, and the texts it answers with.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace varnolet::testing {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, EachFormGivesItsActionFileOrError) {
    const struct {
        std::vector<std::string> arguments;
        Action action;
        std::string file;   // for Run
        std::string error;  // for UsageError
    } cases[] = {
        {{}, Action::Run, "", ""},
        {{"other.mdb"}, Action::Run, "other.mdb", ""},
        {{"--database", "lists/work.mdb"}, Action::Run, "lists/work.mdb", ""},
        {{"--database=/srv/lists/a b.mdb"}, Action::Run, "/srv/lists/a b.mdb", ""},
        {{"--", "--help"}, Action::Run, "--help", ""},
        {{"--", "-x.mdb"}, Action::Run, "-x.mdb", ""},
        {{"-"}, Action::Run, "-", ""},
        {{"--help"}, Action::Help, "", ""},
        {{"-h"}, Action::Help, "", ""},
        {{"a.mdb", "--help"}, Action::Help, "", ""},
        {{"--version"}, Action::Version, "", ""},
        {{"--version", "--bogus"}, Action::Version, "", ""},
        {{"--bogus"}, Action::UsageError, "", "unknown option '--bogus'."},
        {{"-platform", "xcb"}, Action::UsageError, "", "unknown option '-platform'."},
        {{"a.mdb", "b.mdb"}, Action::UsageError, "", "more than one database file given."},
        {{"--database", "a.mdb", "b.mdb"},
         Action::UsageError,
         "",
         "more than one database file given."},
        {{"--database"}, Action::UsageError, "", "--database needs a FILE."},
        {{"--database="}, Action::UsageError, "", "--database needs a FILE."},
        {{""}, Action::UsageError, "", "the database FILE is empty."},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        EXPECT_EQ(line.action, c.action) << shown;
        if (c.action == Action::Run) {
            EXPECT_EQ(line.databaseFile, c.file) << shown;
        }
        if (c.action == Action::UsageError) {
            EXPECT_EQ(line.error, c.error) << shown;
        }
    }
}

TEST(CommandLineTest, HelpNamesTheDefaultFileOfEachLocation) {
    const std::string program = helpText(DatabaseLocation::Program);
    const std::string user = helpText(DatabaseLocation::User);
    for (const std::string& text : {program, user}) {
        EXPECT_EQ(text.rfind("Usage: varnolet [--database] [FILE]\n", 0), 0U) << text;
        EXPECT_NE(text.find("--version"), std::string::npos);
        EXPECT_NE(text.find("varnolet-db create FILE"), std::string::npos);
    }
    EXPECT_NE(program.find("varnolet.mdb in the directory that holds the program"),
              std::string::npos);
    EXPECT_EQ(program.find("XDG_DATA_HOME"), std::string::npos);
    EXPECT_NE(user.find("$XDG_DATA_HOME/varnolet/varnolet.mdb"), std::string::npos);
    EXPECT_NE(user.find("~/.local/share/varnolet/varnolet.mdb"), std::string::npos);
    EXPECT_NE(user.find("offers to make"), std::string::npos);
}

TEST(CommandLineTest, VersionAndUsageErrorTexts) {
    EXPECT_EQ(versionText(), "varnolet " VARNOLET_VERSION "\n");
    EXPECT_EQ(usageErrorText("unknown option '-q'."),
              "varnolet: unknown option '-q'.\nTry 'varnolet --help'.\n");
}

}  // namespace
}  // namespace varnolet::testing
