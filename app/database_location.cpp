// SPDX-License-Identifier: MIT
#include "app/database_location.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <QStandardPaths>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "store/database.h"

namespace varnolet {
namespace {

// The user's data directory, as the platform has it.
std::string userDataDirectory() {
#ifdef _WIN32
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
#else
    const char* home = std::getenv("HOME");
    std::string fallbackHome;
    if (home == nullptr || *home == '\0') {
        // A session without HOME still has the account's home directory.
        if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir)
            fallbackHome = account->pw_dir;
        home = fallbackHome.c_str();
    }
    return xdgDataHome(std::getenv("XDG_DATA_HOME"), home);
#endif
}

}  // namespace

std::filesystem::path nativePath(const std::string& name) {
#ifdef _WIN32
    return {std::u8string(name.begin(), name.end())};
#else
    return {name};
#endif
}

std::string pathName(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
#else
    return path.string();
#endif
}

std::string xdgDataHome(const char* xdgDataHomeValue, const char* homeValue) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rule says.
    if (xdgDataHomeValue != nullptr && xdgDataHomeValue[0] == '/') return xdgDataHomeValue;
    return std::string(homeValue != nullptr ? homeValue : "") + "/.local/share";
}

std::string userDatabaseFile() {
    return pathName(nativePath(userDataDirectory()) / "varnolet" / "varnolet.mdb");
}

StartupDatabase startupDatabase(DatabaseLocation location, const std::string& givenFile) {
    // A list on a server is named as given: it is no file of the working directory.
    if (Database::isServerName(givenFile)) return {givenFile, false};
    if (!givenFile.empty()) {
        // Made absolute at once, so that messages name the file fully.
        std::error_code error;
        const std::filesystem::path absolute =
            std::filesystem::absolute(nativePath(givenFile), error);
        return {error ? givenFile : pathName(absolute), false};
    }
    if (location == DatabaseLocation::User) return {userDatabaseFile(), true};
    return {};
}

}  // namespace varnolet
