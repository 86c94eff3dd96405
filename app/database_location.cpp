// SPDX-License-Identifier: MIT
#include "app/database_location.h"

#include <filesystem>

#include "platform/files.h"

#include "store/database.h"

namespace varnolet {

std::string xdgDataHome(const char* xdgDataHomeValue, const char* homeValue) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rule says.
    if (xdgDataHomeValue != nullptr && xdgDataHomeValue[0] == '/') return xdgDataHomeValue;
    return std::string(homeValue != nullptr ? homeValue : "") + "/.local/share";
}

std::string userDatabaseFile() {
    return platform::pathToString(platform::pathFromString(userDataDirectory()) / "varnolet" /
                                  "varnolet.mdb");
}

StartupDatabase startupDatabase(DatabaseLocation location, const std::string& givenFile) {
    // A list on a server is named as given: it is no file of the working directory.
    if (Database::isServerName(givenFile)) return {givenFile, false};
    if (!givenFile.empty()) {
        // Made absolute at once, so that messages name the file fully.
        std::error_code error;
        const std::filesystem::path absolute =
            std::filesystem::absolute(platform::pathFromString(givenFile), error);
        return {error ? givenFile : platform::pathToString(absolute), false};
    }
    if (location == DatabaseLocation::User) return {userDatabaseFile(), true};
    return {};
}

}  // namespace varnolet
