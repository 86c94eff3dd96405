// SPDX-License-Identifier: MIT
#include "tools/commands.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "store/single_quoted.h"
#include "tools/contact_file.h"
#include "tools/csv.h"
#include "tools/demo.h"
#include "tools/mdb_import.h"
#include "tools/output_stream.h"
#include "tools/vcard.h"

namespace varnolet::tools {
namespace {

#if defined(VARNOLET_DATABASE_LOCATION_USER)
#define VARNOLET_DEFAULT_FILE                                                           \
    "Without a FILE on its command line, Varnolet opens\n"                              \
    "$XDG_DATA_HOME/varnolet/varnolet.mdb (~/.local/share/varnolet/varnolet.mdb when\n" \
    "XDG_DATA_HOME is not set) and offers to make it on the first start; it never\n"    \
    "creates any other file: this command makes them."
#else
#define VARNOLET_DEFAULT_FILE                                                      \
    "Without a FILE on its command line, Varnolet opens varnolet.mdb in its own\n" \
    "program directory; it never creates a database: this command makes one."
#endif

constexpr const char* kOverview =
    "Usage: varnolet-db COMMAND [ARGUMENT...]\n"
    "  or:  varnolet-db help [COMMAND]\n"
    "  or:  varnolet-db --version\n"
    "\n"
    "Makes, fills and exports Varnolet contact databases: SQLite files that hold the\n"
    "contacts in the table Table1 (Name, Address, Birthday, Email, JoiningDate,\n"
    "Mobile, Phone_Number, Notes).\n"
    "\n" VARNOLET_DEFAULT_FILE R"(

Commands:
  create FILE              make an empty contact database
  demo FILE [N]            make a database with N fictional contacts (25)
  import-mdb ACCESS NEW    copy Table1 of an Access (Jet 3 or 4) file
  import-csv CSV NEW       make a database from a CSV file
  export-csv DB [OUT]      write the contacts as CSV
  import-vcard VCF NEW     make a database from a vCard file
  import-... --append SOURCE DB
                           add the contacts to the existing database DB
  export-vcard DB [OUT]    write the contacts as vCard 4.0
  help [COMMAND]           show this text, or the help of COMMAND
  --version                show the version

No command overwrites a file: a new file is written under a temporary name
beside its target and takes the target's name only when it is complete. An
import with --append adds to an existing database in one transaction: all of
its contacts or, when it fails, none.

Examples:
  varnolet-db demo try.mdb                    25 fictional contacts to try out
  varnolet-db import-mdb old.mdb new.mdb      an Access contact list converted
  varnolet-db export-csv new.mdb > new.csv    the contacts as CSV

Exit status: 0 on success, 1 when the work failed, 2 for wrong usage.
Run 'varnolet-db help COMMAND' for the details of one command.
)";

// The options given with a command, after its arguments were taken out.
struct Options {
    bool append = false;
};

struct Command {
    std::string_view name;
    int minArguments;
    int maxArguments;
    const char* help;
    int (*run)(const std::vector<std::string>& arguments, const Options& options, std::ostream& out,
               std::ostream& err);
    bool takesAppend = false;
};

// What an import did, for its one summary line.
struct ImportSummary {
    long long added = 0;
    long long duplicates = 0;
    long long movedToNotes = 0;
    long long leftOut = 0;
};

std::string counted(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

int create(const std::vector<std::string>& arguments, const Options&, std::ostream& out,
           std::ostream&) {
    NewContactDatabase database(arguments[0]);
    database.commit();
    out << "Made the empty contact database " << singleQuoted(arguments[0]) << ".\n";
    return kExitSuccess;
}

std::optional<std::uint64_t> parseCount(const std::string& text) {
    constexpr std::uint64_t kMostRows = 1'000'000'000;
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end || value > kMostRows)
        return std::nullopt;
    return value;
}

int demo(const std::vector<std::string>& arguments, const Options&, std::ostream& out,
         std::ostream& err) {
    std::uint64_t count = 25;
    if (arguments.size() > 1) {
        const auto parsed = parseCount(arguments[1]);
        if (!parsed) {
            err << "varnolet-db demo: N must be a whole number from 0 to 1000000000, not "
                << singleQuoted(arguments[1]) << ".\nTry 'varnolet-db help demo'.\n";
            return kExitUsage;
        }
        count = *parsed;
    }
    NewContactDatabase database(arguments[0]);
    ContactRow row;
    for (std::uint64_t i = 0; i < count; ++i) {
        demoContact(i, row);
        database.add(row);
    }
    database.commit();
    out << "Made " << singleQuoted(arguments[0]) << " with " << count << " demo contact"
        << (count == 1 ? "" : "s") << ".\n";
    return kExitSuccess;
}

// Reads the source into a new database, or into an existing one with --append. `read` hands
// every contact over and returns how many values it left out.
int copyInto(const std::string& source, const std::string& target, const Options& options,
             std::ostream& out,
             const std::function<long long(const std::function<void(const ContactRow&)>&)>& read) {
    std::unique_ptr<ContactTarget> database;
    if (options.append)
        database = std::make_unique<AppendedContactDatabase>(target);
    else
        database = std::make_unique<NewContactDatabase>(target);
    ImportSummary summary;
    summary.leftOut = read([&](const ContactRow& row) { database->add(row); });
    database->commit();
    summary.added = database->added();
    summary.duplicates = database->duplicates();
    out << "Copied " << counted(summary.added, "contact", "contacts") << " from "
        << singleQuoted(source) << " into " << singleQuoted(target) << "; "
        << counted(summary.duplicates, "skipped as a duplicate", "skipped as duplicates") << ", "
        << counted(summary.movedToNotes, "value moved into Notes", "values moved into Notes")
        << ", " << counted(summary.leftOut, "value left out", "values left out") << ".\n";
    return kExitSuccess;
}

// An input file, or standard input for "-".
class Input {
  public:
    explicit Input(const std::string& name) : name_(name == "-" ? "standard input" : name) {
        if (name == "-") return;
        std::error_code error;
        if (!std::filesystem::is_regular_file(name, error))
            throw ToolError("The file " + singleQuoted(name) + " does not exist or is not a file.");
        file_.open(name, std::ios::binary);
        if (!file_) throw ToolError("Cannot read " + singleQuoted(name) + ".");
    }
    std::istream& stream() { return file_.is_open() ? file_ : std::cin; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::ifstream file_;
};

int importMdb(const std::vector<std::string>& arguments, const Options& options, std::ostream& out,
              std::ostream& err) {
    if (!options.append) requireAbsent(arguments[1]);
    return copyInto(arguments[0], arguments[1], options, out,
                    [&](const auto& visit) { return readAccessTable1(arguments[0], visit, err); });
}

int importCsv(const std::vector<std::string>& arguments, const Options& options, std::ostream& out,
              std::ostream& err) {
    if (!options.append) requireAbsent(arguments[1]);
    Input input(arguments[0]);
    return copyInto(input.name(), arguments[1], options, out, [&](const auto& visit) {
        readCsv(input.stream(), input.name(), visit, err);
        return 0LL;
    });
}

int importVcard(const std::vector<std::string>& arguments, const Options& options,
                std::ostream& out, std::ostream& err) {
    if (!options.append) requireAbsent(arguments[1]);
    Input input(arguments[0]);
    return copyInto(input.name(), arguments[1], options, out, [&](const auto& visit) {
        readVcards(input.stream(), input.name(), visit, err);
        return 0LL;
    });
}

// Writes to OUT through a temporary file, or to standard output when OUT is absent or "-".
int exportTo(const std::vector<std::string>& arguments, std::ostream& out,
             const std::function<void(std::ostream&)>& write) {
    if (arguments.size() < 2 || arguments[1] == "-") {
        errno = 0;
        write(out);
        out.flush();
        // The stream keeps no reason; the failed write() left it in errno.
        const int error = errno;
        if (!out)
            throw ToolError(std::string("Cannot write to standard output") +
                            (error != 0 ? std::string(": ") + std::strerror(error) : "") + ".");
        return kExitSuccess;
    }
    NewFile file(arguments[1]);
    {
        OutputFile output(file.temporary().string());
        write(output.stream());
        const std::string cause = output.close();
        if (!cause.empty())
            throw ToolError("Cannot write " + singleQuoted(arguments[1]) + ": " + cause + ".");
    }
    file.commit();
    return kExitSuccess;
}

int exportCsv(const std::vector<std::string>& arguments, const Options&, std::ostream& out,
              std::ostream&) {
    ContactFileReader reader(arguments[0]);
    return exportTo(arguments, out, [&](std::ostream& stream) {
        CsvWriter writer(stream);
        reader.forEach([&](const ContactRow& row) { writer.write(row); });
    });
}

int exportVcard(const std::vector<std::string>& arguments, const Options&, std::ostream& out,
                std::ostream&) {
    ContactFileReader reader(arguments[0]);
    return exportTo(arguments, out, [&](std::ostream& stream) {
        reader.forEach([&](const ContactRow& row) { writeVcard(stream, row); });
    });
}

const Command kCommands[] = {
    {"create", 1, 1, R"(Usage: varnolet-db create FILE

Makes FILE a new, empty contact database: an SQLite file with the table Table1
and its eight TEXT columns. FILE must not exist yet.

Example:
  varnolet-db create ~/varnolet/bin/varnolet.mdb
)",
     create},
    {"demo", 1, 2, R"(Usage: varnolet-db demo FILE [N]

Makes FILE a new contact database with N fictional contacts (25 when N is
left out), for trying Varnolet out. The contacts are the same on every run;
their e-mail addresses are on example.org, example.com and example.net, their
phone numbers in the ranges kept free for fiction. FILE must not exist yet.

Examples:
  varnolet-db demo varnolet.mdb
  varnolet-db demo big.mdb 1000000
)",
     demo},
    {"import-mdb", 2, 2, R"(Usage: varnolet-db import-mdb [--append] ACCESS.mdb NEW.mdb

Copies the table Table1 of a Microsoft Access file (Jet 3: Access 97; Jet 4:
Access 2000 to 2003) into the new contact database NEW.mdb, row by row in the
file's order. The eight contact columns are copied as text; NULL stays NULL;
dates become YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS when they hold a time; memo
texts are copied whole. Other columns of Table1 are left out with a warning.
The Access file is only read, in a process of its own with limits on memory
and time, so that a damaged file ends in a message, never in a crash. Damaged
values are left out with a warning naming the contact; a date outside the
years 100 to 9999 is kept as its number. NEW.mdb must not exist yet.

With --append the contacts are added to the existing contact database given
instead of NEW.mdb, in one transaction: all of them or, on any failure, none.
Its Table1 is checked first as Varnolet checks it. A contact equal in every
column to one that was already there is skipped and counted.
Example:
  varnolet-db import-mdb old/varnolet.mdb bin/varnolet.mdb
)",
     importMdb, true},
    {"import-csv", 2, 2, R"(Usage: varnolet-db import-csv [--append] CONTACTS.csv NEW.mdb

Makes the new contact database NEW.mdb from a CSV file (RFC 4180, UTF-8; "-"
reads standard input). The first record names the columns: Name, Address,
Birthday, Email, JoiningDate, Mobile, Phone_Number and Notes, in any order;
other columns are left out with a warning. A field may be quoted with "", and
then hold commas, line breaks and doubled quotes. An empty field that is not
quoted is NULL; "" is the empty text. NEW.mdb must not exist yet.

With --append the contacts are added to the existing contact database given
instead of NEW.mdb, in one transaction: all of them or, on any failure, none.
Its Table1 is checked first as Varnolet checks it. A contact equal in every
column to one that was already there is skipped and counted.
Example:
  varnolet-db import-csv contacts.csv varnolet.mdb
)",
     importCsv, true},
    {"export-csv", 1, 2, R"(Usage: varnolet-db export-csv DB [OUT.csv]

Writes the contacts of DB as CSV (RFC 4180, UTF-8, CRLF between records) to
OUT.csv, or to standard output when OUT.csv is left out or "-". The first
record names the eight columns. A NULL is written as an empty field, the empty
text as "", so that import-csv gives back the same rows. OUT.csv must not
exist yet.

Examples:
  varnolet-db export-csv varnolet.mdb contacts.csv
  varnolet-db export-csv varnolet.mdb | less
)",
     exportCsv},
    {"import-vcard", 2, 2, R"(Usage: varnolet-db import-vcard [--append] CONTACTS.vcf NEW.mdb

Makes the new contact database NEW.mdb from a vCard file (versions 3.0 and
4.0; "-" reads standard input), one contact per card: FN is the name, ADR the
address (its parts one per line, or its LABEL), BDAY the birthday (a date
becomes YYYY-MM-DD), EMAIL the e-mail, TEL with TYPE=cell the mobile, another
TEL the phone number, NOTE the notes and X-VARNOLET-JOINING-DATE the joining
date. A property a card lacks becomes NULL. NEW.mdb must not exist yet.

With --append the contacts are added to the existing contact database given
instead of NEW.mdb, in one transaction: all of them or, on any failure, none.
Its Table1 is checked first as Varnolet checks it. A contact equal in every
column to one that was already there is skipped and counted.
Example:
  varnolet-db import-vcard phone-export.vcf varnolet.mdb
)",
     importVcard, true},
    {"export-vcard", 1, 2, R"(Usage: varnolet-db export-vcard DB [OUT.vcf]

Writes the contacts of DB as vCard 4.0 (RFC 6350) to OUT.vcf, or to standard
output when OUT.vcf is left out or "-": one card per contact with FN, ADR,
BDAY, EMAIL, TEL;TYPE=cell (mobile), TEL;TYPE=voice (phone number), NOTE and
X-VARNOLET-JOINING-DATE. A NULL leaves its property out. Lines end in CRLF and
are folded at 75 octets. import-vcard gives back the same rows. OUT.vcf must
not exist yet.

Example:
  varnolet-db export-vcard varnolet.mdb contacts.vcf
)",
     exportVcard},
};

const Command* find(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name) return &command;
    return nullptr;
}

int usageError(std::ostream& err, const std::string& message, std::string_view command = {}) {
    err << "varnolet-db" << (command.empty() ? "" : " ") << command << ": " << message << "\n"
        << "Try 'varnolet-db help" << (command.empty() ? "" : " ") << command << "'.\n";
    return kExitUsage;
}

bool isHelpOption(std::string_view argument) { return argument == "--help" || argument == "-h"; }

}  // namespace

int runVarnoletDb(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        err << kOverview;
        return kExitUsage;
    }
    const std::string& name = arguments[0];
    if (name == "--version") {
        if (arguments.size() > 1) return usageError(err, "--version takes no argument.");
        out << "varnolet-db " VARNOLET_VERSION "\n";
        return kExitSuccess;
    }
    if (isHelpOption(name) || name == "help") {
        if (name == "help" && arguments.size() > 1) {
            const Command* command = find(arguments[1]);
            if (!command || arguments.size() > 2)
                return usageError(err, "no command " + singleQuoted(arguments[1]) + ".");
            out << command->help;
            return kExitSuccess;
        }
        out << kOverview;
        return kExitSuccess;
    }
    const Command* command = find(name);
    if (!command)
        return usageError(err, name.starts_with("-") ? "unknown option " + singleQuoted(name) + "."
                                                     : "no command " + singleQuoted(name) + ".");

    std::vector<std::string> rest;
    Options options;
    bool optionsEnd = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnd && isHelpOption(argument)) {
            out << command->help;
            return kExitSuccess;
        }
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && argument == "--append" && command->takesAppend) {
            options.append = true;
        } else if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            return usageError(err, "unknown option " + singleQuoted(argument) + ".", command->name);
        } else {
            rest.push_back(argument);
        }
    }
    const auto count = static_cast<int>(rest.size());
    if (count < command->minArguments) return usageError(err, "missing argument.", command->name);
    if (count > command->maxArguments) return usageError(err, "too many arguments.", command->name);
    try {
        return command->run(rest, options, out, err);
    } catch (const ToolError& error) {
        err << "varnolet-db " << command->name << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        err << "varnolet-db " << command->name << ": " << error.what() << "\n";
    }
    return kExitFailure;
}

}  // namespace varnolet::tools
