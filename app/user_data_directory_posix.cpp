// SPDX-License-Identifier: MIT
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/database_location.h"

namespace varnolet {

std::string userDataDirectory() {
    const char* home = std::getenv("HOME");
    std::string fallbackHome;
    if (home == nullptr || *home == '\0') {
        // A session without HOME still has the account's home directory.
        if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir)
            fallbackHome = account->pw_dir;
        home = fallbackHome.c_str();
    }
    return xdgDataHome(std::getenv("XDG_DATA_HOME"), home);
}

}  // namespace varnolet
