// SPDX-License-Identifier: MIT
// varnolet-db's command line: help, usage errors (status 2) and failures (status 1).
#include <gtest/gtest.h>

#include "formats/text_util.h"
#include "tests/tools/run_tool.h"

namespace varnolet::testing {
namespace {

const char* const kCommands[] = {"create",     "demo",         "import-mdb",   "import-csv",
                                 "export-csv", "import-vcard", "export-vcard", "copy"};

TEST(CommandLine, HelpListsEveryCommandWithExamples) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.err.empty());
        EXPECT_EQ(run.out.rfind("Usage: varnolet-db COMMAND", 0), 0U) << run.out;
        EXPECT_NE(run.out.find("Examples:"), std::string::npos);
        for (const char* command : kCommands)
            EXPECT_NE(run.out.find(std::string("  ") + command + " "), std::string::npos)
                << command;
    }
}

TEST(CommandLine, VersionIsOneLineAndTakesNoArgument) {
    const ToolRun run = runTool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "varnolet-db " VARNOLET_VERSION "\n");
    EXPECT_TRUE(run.err.empty());
    const ToolRun extra = runTool({"--version", "x"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_NE(extra.err.find("--version takes no argument"), std::string::npos) << extra.err;
}

TEST(CommandLine, EachCommandHasItsOwnHelpBothWays) {
    for (const std::string command : kCommands) {
        const ToolRun viaHelp = runTool({"help", command});
        const ToolRun viaOption = runTool({command, "--help"});
        EXPECT_EQ(viaHelp.status, 0);
        EXPECT_EQ(viaOption.status, 0);
        EXPECT_EQ(viaHelp.out.rfind("Usage: varnolet-db " + command + " ", 0), 0U) << viaHelp.out;
        EXPECT_NE(viaHelp.out.find("Example"), std::string::npos) << command;
        EXPECT_EQ(viaHelp.out, viaOption.out);
    }
}

// The manual page is made from this: the overview, then every command's help.
TEST(CommandLine, HelpAllHoldsTheOverviewAndEveryCommandsHelp) {
    const ToolRun run = runTool({"help", "--all"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(runTool({"--help"}).out, 0), 0U) << "the overview comes first";
    for (const std::string command : kCommands) {
        const std::string help = runTool({"help", command}).out;
        EXPECT_NE(run.out.find("\n*varnolet-db " + command + "*\n\n" +
                               help.substr(0, help.find('\n') + 1)),
                  std::string::npos)
            << command;
    }
    EXPECT_NE(run.out.find("Options of export-csv:\n  --excel "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Examples of demo:\n\n  $ varnolet-db demo varnolet.mdb\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(runTool({"help", "--all", "create"}).status, 2);
}

// Windows users ask for help with /?; elsewhere it is a file's name like any other.
TEST(CommandLine, SlashQuestionMarkAsksForHelpOnWindows) {
#ifndef _WIN32
    GTEST_SKIP() << "/? is a Windows habit";
#endif
    const ToolRun overview = runTool({"/?"});
    EXPECT_EQ(overview.status, 0) << overview.err;
    EXPECT_EQ(overview.out, runTool({"--help"}).out);
    const ToolRun command = runTool({"export-csv", "/?"});
    EXPECT_EQ(command.status, 0) << command.err;
    EXPECT_EQ(command.out, runTool({"help", "export-csv"}).out);
}

// The names listed in `text` between `start` (or the first ':' after it) and `end`,
// separated by commas, "or" and blanks, without a closing "...".
std::vector<std::string> namesListed(const std::string& text, const std::string& start,
                                     const std::string& end) {
    std::size_t from = text.find(start);
    if (from == std::string::npos) return {};
    from += start.size();
    const std::size_t to = text.find(end, from);
    if (to == std::string::npos) return {};
    const std::size_t colon = text.find(':', from);
    if (colon < to) from = colon + 1;
    std::vector<std::string> names;
    std::string name;
    for (const char c : text.substr(from, to - from) + " ") {
        if (c != ',' && c != ' ' && c != '\n') {
            name += c;
            continue;
        }
        if (!name.empty() && name != "or" && name != "...") names.push_back(name);
        name.clear();
    }
    return names;
}

// The help and the error of an unknown encoding offer names that this system's varnolet-db
// reads: iconv's names on Linux, the code pages' names on Windows.
TEST(CommandLine, TheEncodingsTheHelpOffersAreKnownHere) {
    const ToolRun help = runTool({"help", "import-csv"});
    const std::vector<std::string> offered = namesListed(help.out, "--encoding NAME", "--map");
    ASSERT_FALSE(offered.empty()) << help.out;
    TempProgramDir dir;
    writeFile(dir.path() / "in.csv", "Name\r\nAnn\r\n");
    const ToolRun refused =
        runTool({"import-csv", "--encoding", "no-such-code", "in.csv", "new.mdb"}, dir.path());
    EXPECT_EQ(refused.status, 2);
    const std::vector<std::string> suggested = namesListed(refused.err, "(try", ").");
    ASSERT_FALSE(suggested.empty()) << refused.err;
    for (const auto* names : {&offered, &suggested})
        for (const std::string& name : *names) EXPECT_TRUE(tools::isKnownEncoding(name)) << name;
}

TEST(CommandLine, WrongUsageExitsWithStatus2AndSaysWhatToTry) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "Usage: varnolet-db"},
        {{"frobnicate"}, "no command 'frobnicate'"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"help", "frobnicate"}, "no command 'frobnicate'"},
        {{"create"}, "varnolet-db create: missing argument"},
        {{"create", "a", "b"}, "varnolet-db create: too many arguments"},
        {{"demo", "x.mdb", "many"}, "N must be a whole number"},
        {{"demo", "x.mdb", "-5"}, "unknown option '-5'"},
        {{"demo", "x.mdb", "12abc"}, "N must be a whole number"},
        {{"import-csv", "in.csv"}, "missing argument"},
        {{"export-vcard", "--force", "db"}, "unknown option '--force'"},
    };
    TempProgramDir dir;
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.arguments, dir.path());
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(listDirectory(dir.path()).empty());
    }
}

TEST(CommandLine, ADoubleDashEndsTheOptions) {
    TempProgramDir dir;
    const ToolRun run = runTool({"create", "--", "-odd.mdb"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "-odd.mdb"));
}

TEST(CommandLine, FailuresExitWithStatus1AndAMessageOnStandardError) {
    TempProgramDir dir;
    const ToolRun run = runTool({"export-vcard", "absent.mdb"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err,
              "varnolet-db export-vcard: The database file 'absent.mdb' does not exist. Put a "
              "Varnolet database there, or make an empty one with: varnolet-db create "
              "absent.mdb\n");
}

}  // namespace
}  // namespace varnolet::testing
