// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include "platform/command_line.h"
#include "platform/single_quoted.h"

namespace varnolet {
namespace {

CommandLine usageError(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnd = false;
    bool haveFile = false;
    auto takeFile = [&](const std::string& file) {
        if (haveFile) return false;
        line.databaseFile = file;
        haveFile = true;
        return true;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            if (!takeFile(argument)) return usageError("more than one database file given.");
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "-h" || argument == "--help") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (argument == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (argument == "--database") {
            if (i + 1 == arguments.size()) return usageError("--database needs a FILE.");
            if (!takeFile(arguments[++i])) return usageError("more than one database file given.");
        } else if (argument.starts_with("--database=")) {
            const std::string file = argument.substr(std::string("--database=").size());
            if (file.empty()) return usageError("--database needs a FILE.");
            if (!takeFile(file)) return usageError("more than one database file given.");
        } else {
            return usageError("unknown option " + singleQuoted(argument) + ".");
        }
    }
    if (haveFile && line.databaseFile.empty()) return usageError("the database FILE is empty.");
    return line;
}

std::string helpText(DatabaseLocation location) {
    const std::string defaultFile =
        location == DatabaseLocation::User
            ? "the file\n"
              "$XDG_DATA_HOME/varnolet/varnolet.mdb, or ~/.local/share/varnolet/varnolet.mdb\n"
              "when XDG_DATA_HOME is not set. On the first start Varnolet offers to make an\n"
              "empty contact list there; it never creates any other database.\n"
            : "the file\n"
              "varnolet.mdb in the directory that holds the program. Varnolet never creates\n"
              "a database.\n";
    return "Usage: varnolet [--database] [FILE]\n"
           "  or:  varnolet [--database] URL\n"
           "Keep a personal list of contacts and browse them one at a time.\n"
           "\n"
           "Varnolet opens the contact database FILE, a name relative to the working\n"
           "directory. Without FILE it opens " +
           defaultFile +
           "Make a database with \"varnolet-db create FILE\".\n"
           "\n"
           "A URL opens a contact list shared on a PostgreSQL server, as libpq reads it:\n"
           "  postgresql://USER@HOST:PORT/DATABASE (or postgres://...), with any libpq\n"
           "  parameters after '?', e.g. ?sslmode=verify-full&sslrootcert=FILE;\n"
           "  postgresql://USER@/DATABASE?host=/socket/folder over a Unix socket;\n"
           "  postgresql://?service=NAME for an entry of pg_service.conf;\n"
           "  postgresql:// alone takes everything from the PG* environment variables.\n"
           "Keep the password in ~/.pgpass (or PGPASSFILE), not in the URL. Varnolet waits\n"
           "at most 10 seconds for the server unless the URL sets connect_timeout.\n"
           "Make the list on the server with \"varnolet-db create URL\".\n"
           "\n"
           "Options:\n"
           "      --database FILE  open FILE (or URL) instead of the default database\n"
           "  -h, --help           show this text and exit\n"
           "      --version        show the version and exit\n"
           "      --               end the options: a FILE that begins with a dash follows\n"
           "\n"
           "Exit status: 0 when the window was closed, 2 for wrong usage.\n";
}

std::string versionText() { return "varnolet " VARNOLET_VERSION "\n"; }

std::string usageErrorText(const std::string& error) {
    return "varnolet: " + error + "\nTry 'varnolet --help'.\n";
}

// The Windows form reads the wide command line, which holds every name; see platform/.
std::vector<std::string> programArguments(int argc, char** argv) {
    return platform::programArguments(argc, argv);
}

}  // namespace varnolet
