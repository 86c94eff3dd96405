// SPDX-License-Identifier: MIT
#pragma once
// Which database file start-up opens: the one beside the program (the default), one named
// on the command line, or, in a build for distributions, the user's own file under the XDG
// data directory.
#include <filesystem>
#include <string>

namespace varnolet {

enum class DatabaseLocation { Program, User };

// Chosen when the program is built (VARNOLET_DATABASE_LOCATION).
#if defined(VARNOLET_DATABASE_LOCATION_USER)
inline constexpr DatabaseLocation kBuildDatabaseLocation = DatabaseLocation::User;
#else
inline constexpr DatabaseLocation kBuildDatabaseLocation = DatabaseLocation::Program;
#endif

struct StartupDatabase {
    // The file to open; empty means the rule of the Load handler: the file beside the program.
    std::string file;
    // Only the user's own default file may be made on the first start, and only after asking.
    bool offerToCreate = false;
};

// `givenFile` is the file named on the command line (empty for none), relative to the
// working directory.
StartupDatabase startupDatabase(DatabaseLocation location, const std::string& givenFile);

// The user's data directory by the XDG rule: XDG_DATA_HOME when it is an absolute path,
// otherwise HOME/.local/share. Either value may be null (unset).
std::string xdgDataHome(const char* xdgDataHomeValue, const char* homeValue);

// The user's data directory, as the system has it: the XDG rule on POSIX
// (user_data_directory_posix.cpp), the application data folder on Windows
// (user_data_directory_win.cpp). File names are in platform/'s narrow form.
std::string userDataDirectory();

// The default file of the User location: varnolet/varnolet.mdb in the user's data directory.
std::string userDatabaseFile();

}  // namespace varnolet
