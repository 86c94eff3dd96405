// SPDX-License-Identifier: MIT
#pragma once
// The command line of varnolet: a database file, --help and --version. It is read before
// Qt starts, so that --help and --version answer without a display.
#include <string>
#include <vector>

#include "app/database_location.h"

namespace varnolet {

inline constexpr int kExitUsage = 2;

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    // The file named on the command line, as given; empty when none was.
    std::string databaseFile;
    // For UsageError: what was wrong, in one line.
    std::string error;
};

// Reads `arguments` (without the program name): `[--database] FILE`, `--database=FILE`,
// `-h`/`--help`, `--version`; `--` ends the options.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help, naming the default file of the given location.
std::string helpText(DatabaseLocation location);
// The text of --version.
std::string versionText();
// The text for a usage error, ending with a hint to --help.
std::string usageErrorText(const std::string& error);

// The arguments after the program name, in the encoding the file system takes: the bytes as
// given on POSIX systems, UTF-8 on Windows.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace varnolet
