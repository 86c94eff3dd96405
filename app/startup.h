// SPDX-License-Identifier: MIT
#pragma once
// What the composition root does once Qt runs: the desktop identity, Qt's own translations,
// and pointing the window at its database before it starts.
#include <string>
#include <vector>

#include "app/database_location.h"

class QCoreApplication;

namespace varnolet {

class frmTable1;

// The application id, which names the desktop entry; docks tie the window to its launcher
// through it: the app id on Wayland, the class of WM_CLASS on X11.
inline constexpr const char* kApplicationId = VARNOLET_APP_ID;

// Gives the application its id and version; before the first window is made.
void identifyApplication();

// Loads Qt's own translations for the user's locale, so that the standard buttons of the
// message boxes speak the user's language; the program's own texts stay as they are.
// Without a translation for the locale nothing changes.
void loadQtTranslations(QCoreApplication& application);

// varnolet-db with these arguments, as the user types it at the system's command prompt:
// the program beside this one by its full path, or by its bare name when it is not there,
// and each argument quoted where the prompt needs it.
std::string toolCommand(const std::vector<std::string>& arguments);

// Points the window at its database, offers to make the user's own file where the build
// allows it, and starts the window.
void startWindow(frmTable1& form, const StartupDatabase& database);

}  // namespace varnolet
