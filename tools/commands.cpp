// SPDX-License-Identifier: MIT
#include "tools/commands.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "access/mdb_import.h"
#include "contact_file/contact_file.h"
#include "contact_file/interrupt.h"
#include "contact_file/output_stream.h"
#include "formats/csv.h"
#include "formats/notes_lines.h"
#include "formats/text_util.h"
#include "formats/vcard.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/single_quoted.h"
#ifndef VARNOLET_WITHOUT_SYNC
#include "sync/sync.h"
#endif
#include "tools/demo.h"
#include "tools/lists.h"

namespace varnolet::tools {
namespace {

// A file named on the command line: UTF-8 on Windows, which a plain conversion to a path
// would read in another code page.
std::filesystem::path fileArgument(const std::string& argument) {
    return platform::pathFromString(argument);
}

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
  export-vcard DB [OUT]    write the contacts as vCard 4.0 or 3.0
  copy SOURCE TARGET       copy every contact of one list into another
  sync DB URL              sync the contacts with a CardDAV address book
  help [COMMAND]           show this text, or the help of COMMAND
  help --all               show this text and the help of every command
  --version                show the version

Values that the imports find but no column holds go into Notes, after the
notes' own text, one labelled line each ("  " begins the further lines of a
value with line breaks); export-vcard writes them as properties again:
  Mobile, Home phone, Work phone, Phone, Home fax, Work fax, Fax, Pager,
  Home e-mail, Work e-mail, E-mail, Home address, Work address, Address,
  Organisation, Title, Role, Web page, Nickname, Categories, Note,
  Other name, Phonetic first name, Phonetic middle name, Phonetic last name
For example:
  Work phone: +44 20 7946 0102
  Organisation: Example Ltd, Sales
A CSV column that none of these fits keeps its values under its header (or the
label --map gives it), before the labelled lines; export-vcard keeps those
lines in NOTE. Each import ends with one line: contacts added, skipped as duplicates, values
moved into Notes, values left out.

A list may also be the table Table1 on a PostgreSQL server, wherever a command
takes a FILE, DB or NEW.mdb: a URL that begins with postgresql:// or
postgres://, in any form libpq reads, for example
  postgresql://anna@db.example.org/office
  postgresql:///office?host=/run/postgresql      (a Unix socket)
  postgresql://db.example.org/office?sslmode=verify-full&connect_timeout=5
  postgresql://?service=office                   (a name in pg_service.conf)
The PG* environment variables fill in what the URL leaves out. Keep the
password in ~/.pgpass (or the file PGPASSFILE names) or pg_service.conf rather
than in the URL, which other users of the machine may see; varnolet-db never
shows it, and names a list on a server as user@host/database.

sync keeps a contact list (a file or a list on a server) and a CardDAV address
book (a phone's, for example) in step both ways; the first sync pairs equal contacts and copies the rest.
Its options: --user NAME; --password-file FILE (else VARNOLET_SYNC_PASSWORD,
else ~/.netrc; never on the command line); --book NAME where the server has
several books; --ca-file FILE for a certificate of the server's own;
--dry-run; --prefer local|server to settle conflicts; --force-delete to let a
sync delete every contact of one side. Exit status 1 means a conflict or a
refusal is left for you; 'varnolet-db help sync' says more.

No command overwrites a file: a new file is written under a temporary name
beside its target and takes the target's name only when it is complete. An
import with --append adds to an existing database in one transaction: all of
its contacts or, when it fails, none.

Examples:
  varnolet-db demo try.mdb                    25 fictional contacts to try out
  varnolet-db import-mdb old.mdb new.mdb      an Access contact list converted
  varnolet-db export-csv new.mdb > new.csv    the contacts as CSV
  varnolet-db copy new.mdb postgresql://db.example.org/office
                                              a file's contacts onto a server

Exit status: 0 on success, 1 when the work failed, 2 for wrong usage.
Run 'varnolet-db help COMMAND' for the details of one command.
)";

// What follows the command's name: its arguments and its options in their order.
struct Invocation {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> options;

    [[nodiscard]] bool has(std::string_view name) const {
        return std::any_of(options.begin(), options.end(),
                           [&](const auto& option) { return option.first == name; });
    }
    // The value the option was given last, or nullopt.
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const {
        std::optional<std::string> found;
        for (const auto& [option, text] : options)
            if (option == name) found = text;
        return found;
    }
};

struct Command {
    std::string_view name;
    int minArguments;
    int maxArguments;
    // The options the command takes, blank-separated; "=" at the end for one with a value.
    std::string_view options;
    const char* help;
    int (*run)(const Invocation& call, std::ostream& out, std::ostream& err);
};

// Says which folders were made for a new file, once it is complete.
void reportFolders(MissingFolders& folders, std::ostream& out) {
    folders.keep();
    for (const auto& folder : folders.made())
        out << "Made the folder " << singleQuoted(folder) << ", which only you can open.\n";
}

int create(const Invocation& call, std::ostream& out, std::ostream&) {
    const auto& arguments = call.arguments;
    if (isServerList(arguments[0])) {
        openTarget(arguments[0], TargetKind::New)->commit();
        out << "Made the empty contact list " << listLabel(arguments[0]) << ".\n";
        return kExitSuccess;
    }
    requireAbsent(fileArgument(arguments[0]));
    MissingFolders folders(fileArgument(arguments[0]));
    NewContactDatabase database(fileArgument(arguments[0]));
    database.commit();
    reportFolders(folders, out);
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

int demo(const Invocation& call, std::ostream& out, std::ostream& err) {
    const auto& arguments = call.arguments;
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
    std::optional<MissingFolders> folders;
    if (!isServerList(arguments[0])) {
        requireAbsent(fileArgument(arguments[0]));
        folders.emplace(fileArgument(arguments[0]));
    }
    const auto database = openTarget(arguments[0], TargetKind::New);
    ContactRow row;
    for (std::uint64_t i = 0; i < count; ++i) {
        demoContact(i, row);
        database->add(row);
    }
    database->commit();
    if (folders) reportFolders(*folders, out);
    out << "Made " << listLabel(arguments[0]) << " with " << count << " demo contact"
        << (count == 1 ? "" : "s") << ".\n";
    return kExitSuccess;
}

using RowReader =
    std::function<void(const std::function<void(const ContactRow&)>& visit, ImportCounts& counts)>;

// Reads the source into a new list (or one of `kind`), or into an existing one with
// --append, and ends with one line that says what the import did.
int copyInto(const std::string& source, const std::string& target, const Invocation& call,
             std::ostream& out, const RowReader& read, TargetKind kind = TargetKind::New) {
    const std::unique_ptr<ContactTarget> database =
        openTarget(target, call.has("--append") ? TargetKind::Append : kind);
    ImportCounts counts;
    read([&](const ContactRow& row) { database->add(row); }, counts);
    database->commit();
    counts.added = database->added();
    counts.duplicates = database->duplicates();
    out << "Copied " << counts.added << " contact" << (counts.added == 1 ? "" : "s") << " from "
        << listLabel(source) << " into " << listLabel(target) << "; " << summaryOf(counts) << ".\n";
    return kExitSuccess;
}

// Wrong usage found by a command itself; reported like a wrong option, with status 2.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An input file, or standard input for "-".
class Input {
  public:
    explicit Input(const std::string& name) : name_(name == "-" ? "standard input" : name) {
        if (name == "-") return;
        std::error_code error;
        const std::filesystem::path file = fileArgument(name);
        if (!std::filesystem::is_regular_file(file, error))
            throw ToolError("The file " + singleQuoted(name) + " does not exist or is not a file.");
        file_.open(file, std::ios::binary);
        if (!file_) throw ToolError("Cannot read " + singleQuoted(name) + ".");
    }
    std::istream& stream() { return file_.is_open() ? file_ : std::cin; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::ifstream file_;
};

int importMdb(const Invocation& call, std::ostream& out, std::ostream& err) {
    const auto& arguments = call.arguments;
    if (!call.has("--append") && !isServerList(arguments[1]))
        requireAbsent(fileArgument(arguments[1]));
    return copyInto(arguments[0], arguments[1], call, out,
                    [&](const auto& visit, ImportCounts& counts) {
                        counts.leftOut += readAccessTable1(fileArgument(arguments[0]), visit, err);
                    });
}

// The encoding named with --encoding, checked to be one the conversion knows.
std::string encodingOption(const Invocation& call) {
    std::string encoding = call.value("--encoding").value_or("");
    if (!encoding.empty() && !isKnownEncoding(encoding))
        throw UsageError("the encoding " + singleQuoted(std::as_const(encoding)) +
                         " is not known (try windows-1252, ISO-8859-15, UTF-16LE or CP850).");
    return encoding;
}

int importCsv(const Invocation& call, std::ostream& out, std::ostream& err) {
    const auto& arguments = call.arguments;
    CsvReadOptions options;
    for (const auto& [option, value] : call.options) {
        if (option != "--map") continue;
        const std::size_t equals = value.rfind('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--map takes HEADER=COLUMN or HEADER=Notes:LABEL, not " +
                             singleQuoted(value) + ".");
        const std::string column = value.substr(equals + 1);
        if (const auto label = notesLabelOf(column)) {
            if (label->empty() || label->find_first_of(":\r\n") != std::string::npos)
                throw UsageError("--map " + singleQuoted(value) +
                                 ": Notes:LABEL takes a label of one line without a colon.");
        } else if (!column.empty() && !columnNamed(column)) {
            throw UsageError("--map " + singleQuoted(value) + ": " + singleQuoted(column) +
                             " is not a column (" + everyColumnName() + ") nor Notes:LABEL.");
        }
        options.map.emplace_back(value.substr(0, equals), column);
    }
    options.encoding = encodingOption(call);
    if (!call.has("--append") && !isServerList(arguments[1]))
        requireAbsent(fileArgument(arguments[1]));
    Input input(arguments[0]);
    return copyInto(input.name(), arguments[1], call, out,
                    [&](const auto& visit, ImportCounts& counts) {
                        readCsv(input.stream(), input.name(), options, visit, err, counts);
                    });
}

int importVcard(const Invocation& call, std::ostream& out, std::ostream& err) {
    const auto& arguments = call.arguments;
    VcardReadOptions options;
    options.encoding = encodingOption(call);
    if (!call.has("--append") && !isServerList(arguments[1]))
        requireAbsent(fileArgument(arguments[1]));
    Input input(arguments[0]);
    return copyInto(input.name(), arguments[1], call, out,
                    [&](const auto& visit, ImportCounts& counts) {
                        readVcards(input.stream(), input.name(), options, visit, err, counts);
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
    NewFile file(fileArgument(arguments[1]));
    {
        OutputFile output(platform::pathToString(file.temporary()));
        write(output.stream());
        const std::string cause = output.close();
        if (!cause.empty())
            throw ToolError("Cannot write " + singleQuoted(arguments[1]) + ": " + cause + ".");
    }
    file.commit();
    return kExitSuccess;
}

// Hands every contact of `reader` to `write`. A value that is not UTF-8 or holds a NUL byte
// (which another program may have stored) is written as it stands, byte for byte, with a
// warning: the imports refuse such files, so the user must hear of it.
void exportRows(ContactSource& reader, std::ostream& err,
                const std::function<void(const ContactRow&)>& write) {
    long long number = 0;
    reader.forEach([&](const ContactRow& row) {
        ++number;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (!row[i] || (isValidUtf8(*row[i]) && !hasNul(*row[i]))) continue;
            const bool nameIsText = !row[0] || (isValidUtf8(*row[0]) && !hasNul(*row[0]));
            err << "varnolet-db: warning: " << contactLabel(number, nameIsText ? row : ContactRow{})
                << ": the " << kColumnNames[i] << " value "
                << (isValidUtf8(*row[i]) ? "holds a NUL byte" : "is not valid UTF-8")
                << "; written as it stands.\n";
        }
        write(row);
    });
}

int exportCsv(const Invocation& call, std::ostream& out, std::ostream& err) {
    const auto& arguments = call.arguments;
    const auto reader = openSource(arguments[0]);
    return exportTo(arguments, out, [&](std::ostream& stream) {
        CsvWriter writer(stream, call.has("--excel"));
        exportRows(*reader, err, [&](const ContactRow& row) { writer.write(row); });
    });
}

int exportVcard(const Invocation& call, std::ostream& out, std::ostream& err) {
    const auto& arguments = call.arguments;
    const std::string version = call.value("--vcard-version").value_or("4.0");
    if (version != "4.0" && version != "3.0")
        throw UsageError("--vcard-version takes 4.0 or 3.0, not " + singleQuoted(version) + ".");
    const auto reader = openSource(arguments[0]);
    return exportTo(arguments, out, [&](std::ostream& stream) {
        VcardWriter writer(stream, version == "3.0" ? VcardVersion::v3 : VcardVersion::v4);
        exportRows(*reader, err, [&](const ContactRow& row) { writer.write(row); });
    });
}

int copy(const Invocation& call, std::ostream& out, std::ostream&) {
    const auto& arguments = call.arguments;
    if (!isServerList(arguments[0]) && !isServerList(arguments[1])) {
        std::error_code error;
        if (std::filesystem::equivalent(fileArgument(arguments[0]), fileArgument(arguments[1]),
                                        error))
            throw ToolError(listLabel(arguments[0]) + " and " + listLabel(arguments[1]) +
                            " are the same file; nothing was copied.");
    }
    const auto source = openSource(arguments[0]);
    return copyInto(
        arguments[0], arguments[1], call, out,
        [&](const auto& visit, ImportCounts&) { source->forEach(visit); }, TargetKind::Empty);
}

#ifdef VARNOLET_WITHOUT_SYNC
int syncCommand(const Invocation&, std::ostream&, std::ostream&) {
    throw ToolError("This varnolet-db was built without libcurl and libxml2, so it cannot sync.");
}
#else
int syncCommand(const Invocation& call, std::ostream& out, std::ostream& err) {
    sync::SyncOptions options;
    options.list = call.arguments[0];
    options.url = call.arguments[1];
    options.user = call.value("--user");
    options.passwordFile = call.value("--password-file");
    options.book = call.value("--book");
    options.caFile = call.value("--ca-file");
    options.dryRun = call.has("--dry-run");
    options.forceDelete = call.has("--force-delete");
    if (const auto prefer = call.value("--prefer")) {
        if (*prefer == "local")
            options.prefer = sync::Prefer::Local;
        else if (*prefer == "server")
            options.prefer = sync::Prefer::Server;
        else
            throw UsageError("--prefer takes local or server, not " + singleQuoted(*prefer) + ".");
    }
    try {
        return sync::runSync(options, out, err);
    } catch (const sync::SyncUsageError& error) {
        throw UsageError(error.what());
    }
}
#endif

const Command kCommands[] = {
    {"create", 1, 1, "", R"(Usage: varnolet-db create FILE

Makes FILE a new, empty contact database: an SQLite file with the table Table1
and its eight TEXT columns. FILE must not exist yet. Folders of its path that
are missing are made, and named; new folders and the file are for your eyes
only (modes 0700 and 0600 on Linux).

For a list on a server (FILE a postgresql:// URL, see 'varnolet-db help'), makes
the table "Table1" with the eight text columns and the key column "id bigint
GENERATED ALWAYS AS IDENTITY PRIMARY KEY", in the first schema of the search
path; a database that has a Table1 already is refused.

Examples:
  varnolet-db create ~/varnolet/bin/varnolet.mdb
  varnolet-db create postgresql://anna@db.example.org/office
)",
     create},
    {"demo", 1, 2, "", R"(Usage: varnolet-db demo FILE [N]

Makes FILE a new contact database with N fictional contacts (25 when N is
left out), for trying Varnolet out. The contacts are the same on every run;
their e-mail addresses are on example.org, example.com and example.net, their
phone numbers in the ranges kept free for fiction. FILE must not exist yet;
missing folders of its path are made as by create.

Examples:
  varnolet-db demo varnolet.mdb
  varnolet-db demo big.mdb 1000000
)",
     demo},
    {"import-mdb", 2, 2, "--append", R"(Usage: varnolet-db import-mdb [--append] ACCESS.mdb NEW.mdb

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
Its Table1 is checked first as Varnolet checks it, and each contact is added
as the window adds one: when a rule of the table would do anything else
(replace, change or delete other contacts, drop the contact, store a value
otherwise than given, run for ever), nothing is added and the message says
what the table would have done. A contact equal in every column to one that
was already there is skipped and counted.

Example:
  varnolet-db import-mdb old/varnolet.mdb bin/varnolet.mdb
)",
     importMdb},
    {"import-csv", 2, 2, "--append --encoding= --map=",
     R"(Usage: varnolet-db import-csv [OPTION...] CONTACTS.csv NEW.mdb

Makes the new contact database NEW.mdb from a CSV file ("-" reads standard
input), as this command, a spreadsheet, Google Contacts, Outlook or Thunderbird
writes it. The separator is the one the header row uses most: comma, semicolon
or tab. The file is UTF-8, or UTF-8 or UTF-16 with a byte order mark (a
spreadsheet's "Unicode text"); name any other encoding with --encoding. A file
that is not UTF-8 and names no encoding is read as Windows-1252, as Excel and
Outlook write on Windows, with a warning.

The first record names the columns, letter case aside: Name, Address,
Birthday, Email, JoiningDate, Mobile, Phone_Number and Notes, the window's
captions (E-mail, Joining Date, Phone Number), or the headers of Google
Contacts (Name, Given Name, Family Name, E-mail 1 - Value, Phone 1 - Value,
Address 1 - Street, ...), and those of Outlook (First Name, E-mail Address,
Mobile Phone, Home Street, ...) and Thunderbird (Primary Email, Mobile Number,
Home Address, Birth Year, ...) in English, German, French, Spanish, Italian and
Dutch. A name is put together from its parts, an address from its parts one
per line, Thunderbird's birth year, month and day into one date. Where the
headers are a German, French, Spanish, Italian or Dutch program's, a date such
as 1.3.1970 (day first) becomes 1970-03-01; other dates stay as written, and
Outlook's 0/0/00 is no date. Values that no column holds (a second phone,
Company, Job Title) go into Notes as labelled lines (see 'varnolet-db help');
so do the values of any other header, under the header as label, with a
warning that names them. A column the file lacks stays NULL, with a warning.

A field may be quoted with "", and then hold separators, line breaks and
doubled quotes. An empty field that is not quoted is NULL; "" is the empty
text. Blank lines are skipped. NEW.mdb must not exist yet.

With --append the contacts are added to the existing contact database given
instead of NEW.mdb, in one transaction: all of them or, on any failure, none.
Its Table1 is checked first as Varnolet checks it, and each contact is added
as the window adds one: when a rule of the table would do anything else
(replace, change or delete other contacts, drop the contact, store a value
otherwise than given, run for ever), nothing is added and the message says
what the table would have done. A contact equal in every column to one that
was already there is skipped and counted.

Options:
  --append              add to the existing database NEW.mdb (see above)
  --encoding NAME       the encoding of a file without a byte order mark, by
                        its usual name, letter case aside: windows-1252,
                        iso-8859-15, cp850, utf-16le, koi8-r, shift_jis, ...
  --map HEADER=COLUMN   read the column HEADER into COLUMN (a column name or
                        caption); HEADER=Notes:LABEL into Notes as lines
                        "LABEL: value"; HEADER= leaves it out; may be repeated

Examples:
  varnolet-db import-csv contacts.csv varnolet.mdb
  varnolet-db import-csv --encoding windows-1252 --map 'Telefon=Phone_Number' \
      --map 'Zimmer=Notes:Room' liste.csv varnolet.mdb
)",
     importCsv},
    {"export-csv", 1, 2, "--excel", R"(Usage: varnolet-db export-csv [--excel] DB [OUT.csv]

Writes the contacts of DB as CSV (RFC 4180, UTF-8, CRLF between records) to
OUT.csv, or to standard output when OUT.csv is left out or "-". The first
record names the eight columns. A NULL is written as an empty field, the empty
text as "", so that import-csv gives back the same rows. OUT.csv must not
exist yet.

Options:
  --excel   for a spreadsheet: begin with a byte order mark, by which
            spreadsheet programs know the file as UTF-8, and put an apostrophe
            (') before every value that a spreadsheet would run as a formula or
            rewrite as a number, so that it is taken as the text it is: one that
            begins with =, +, -, @, a tab or a carriage return; a phone number
            with a leading zero (digits, blanks and - . / ( ) only: 0301 234567);
            a number of more than 15 digits or with an exponent (1e5). Without
            --excel every value is written byte for byte, as import-csv reads
            it back; import-csv keeps those apostrophes.

Examples:
  varnolet-db export-csv varnolet.mdb contacts.csv
  varnolet-db export-csv --excel varnolet.mdb for-the-spreadsheet.csv
  varnolet-db export-csv varnolet.mdb | less
)",
     exportCsv},
    {"import-vcard", 2, 2, "--append --encoding=",
     R"(Usage: varnolet-db import-vcard [OPTION...] CONTACTS.vcf NEW.mdb

Makes the new contact database NEW.mdb from a vCard file (versions 2.1, 3.0
and 4.0, as phones and address books write them; "-" reads standard input),
one contact per card: FN is the name (N's parts in their usual order when
there is no FN), ADR the address (its parts one per line, or its LABEL), BDAY
the birthday (YYYY-MM-DD where it holds a full date, otherwise as it stands),
EMAIL the e-mail, TEL with the type cell the mobile, another TEL the phone
number, NOTE the notes and X-VARNOLET-JOINING-DATE the joining date.
Quoted-printable values, CHARSET parameters, folded lines and grouped
properties (item1.TEL) are read as their version defines them. Of several
EMAIL or TEL, the preferred one (PREF=1, TYPE=pref, PREF) fills the column.
A birthday without a year (Apple's X-APPLE-OMIT-YEAR, or --0416) is --04-16.
A card that names no name but an organisation (ORG) takes it as its name.
Groups (KIND:group, MEMBER) and empty cards are left out with a warning.
The file is UTF-8 unless it says otherwise; a file that is not, without a byte
order mark or --encoding, is read as Windows-1252 with a warning.

Values that no column holds (further TEL, EMAIL and ADR, ORG, TITLE, ROLE, URL,
NICKNAME, also Android's, CATEGORIES, a second NOTE, phonetic names) go into
Notes as labelled lines (see 'varnolet-db help'). Pictures, sounds and keys
(PHOTO, LOGO, SOUND, KEY) are left out with a warning per card, as is any
other property, named. A property a card lacks becomes NULL. NEW.mdb must not
exist yet.

With --append the contacts are added to the existing contact database given
instead of NEW.mdb, in one transaction: all of them or, on any failure, none.
Its Table1 is checked first as Varnolet checks it, and each contact is added
as the window adds one: when a rule of the table would do anything else
(replace, change or delete other contacts, drop the contact, store a value
otherwise than given, run for ever), nothing is added and the message says
what the table would have done. A contact equal in every column to one that
was already there is skipped and counted.

Options:
  --append              add to the existing database NEW.mdb (see above)
  --encoding NAME       the encoding of a file without a byte order mark whose
                        values name no CHARSET, as for import-csv

Examples:
  varnolet-db import-vcard phone-export.vcf varnolet.mdb
  varnolet-db import-vcard --encoding windows-1252 outlook.vcf varnolet.mdb
)",
     importVcard},
    {"export-vcard", 1, 2,
     "--vcard-version=", R"(Usage: varnolet-db export-vcard [--vcard-version 4.0|3.0] DB [OUT.vcf]

Writes the contacts of DB as vCard 4.0 (RFC 6350), or 3.0 (RFC 2426) for older
programs, to OUT.vcf, or to standard output when OUT.vcf is left out or "-":
one card per contact with UID, FN, N, ADR, BDAY, EMAIL, TEL;TYPE=cell
(mobile), TEL;TYPE=voice (phone number), NOTE and X-VARNOLET-JOINING-DATE.
The labelled lines at the end of Notes become properties of their own again
as far as each holds a value of its kind: a phone number for a phone or fax,
an e-mail address, a web address; a name, title, organisation, role or
address that does not begin with a small letter. A line that does not (say,
"Phone: only after 6pm"), and every line before it, stays in NOTE as it is. A
birthday YYYY-MM-DD is a BDAY date; one without a year, --MM-DD, is --MMDD in
4.0 and in 3.0 the year 1604 with Apple's X-APPLE-OMIT-YEAR=1604, as Apple's
programs write it. A NULL leaves its property out. Lines end in CRLF and are
folded at 75 octets. import-vcard gives back the same rows.

The UID is made from the contact's values, so that it stays the same over
exports, also of a copy of the database; a contact that is changed gets a new
one. N is guessed from the name: "Family, Given", or the last word as the
family name. OUT.vcf must not exist yet.

Options:
  --vcard-version V   4.0 (the default) or 3.0

Example:
  varnolet-db export-vcard varnolet.mdb contacts.vcf
)",
     exportVcard},
    {"copy", 2, 2, "--append", R"(Usage: varnolet-db copy [--append] SOURCE TARGET

Copies every contact of the list SOURCE into the list TARGET, in the order the
window shows them, value for value: NULL stays NULL, the empty text stays
empty, line breaks inside values stay as they are. Each list is a contact file
or a list on a PostgreSQL server (a postgresql:// URL, see 'varnolet-db
help'), so that a file can be moved onto a server and back, or a list from one
server to another.

The copy is one transaction: TARGET gets all of the contacts or, on any
failure, none. A TARGET that does not exist yet is made: a new file, or the
table "Table1" on the server, with the eight text columns and the key column
"id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY". An existing TARGET is
checked as Varnolet checks it, and is refused while it holds contacts.

With --append the contacts are added to the contacts of the existing list
TARGET. A contact equal in every column to one that was already there is
skipped and counted.

Options:
  --append   add to the contacts TARGET already holds (see above)

Examples:
  varnolet-db copy varnolet.mdb postgresql://anna@db.example.org/office
  varnolet-db copy postgresql://anna@db.example.org/office backup.mdb
  varnolet-db copy --append new-contacts.mdb postgresql://?service=office
)",
     copy},
    {"sync", 2, 2, "--user= --password-file= --book= --ca-file= --dry-run --prefer= --force-delete",
     R"(Usage: varnolet-db sync [OPTION...] DB URL

Syncs the contacts of DB both ways with the CardDAV address book at URL
(https:// or http://), such as the one a phone keeps its contacts in. DB is a
contact file or a list on a PostgreSQL server (a postgresql:// URL, see
'varnolet-db help'). URL may
name the address book itself, or the server or the user: the book is then
found through /.well-known/carddav and the user's address-book home; where
there are several, choose one with --book.

The first sync pairs contacts and cards that hold the same values and copies
the others across: a new card for each contact (with a UID of its own that
stays when the contact is edited), a new contact for each card, read as
import-vcard reads it (what no column holds goes into labelled Notes lines).
Later syncs carry each side's changes to the other: an edit here changes only
the properties of the server's card that the edit concerns, so its photo,
further numbers, groups and other properties stay; a card changed on the
server changes the contact. A contact deleted on one side is deleted on the
other, unless the other side edited it: then the edited contact stays on
both. What the sync knows of each card is kept in DB itself, in the tables
VarnoletSync and VarnoletSyncBook (on a server, beside Table1 in its schema,
made by the first sync), which Varnolet and the exports ignore. Each change
of DB is one transaction; a contact changed in DB while the sync ran is left
for the next sync.

When one contact was changed on both sides, changes to different columns
are merged; where both changed the same column, the contact stays as it is
on both sides, the sync lists it and ends with status 1 until it is run with
--prefer local or --prefer server (or one side is edited to agree). A sync
that would delete every contact of one side (an emptied list or book, or
another book) changes nothing unless --force-delete is given. A card that
cannot be read is named and skipped. The sync may be stopped at any moment:
the next one finishes its work without doubling a contact.

The user name comes from --user or the URL (https://NAME@host/...); the
password from --password-file, else the environment variable
VARNOLET_SYNC_PASSWORD, else ~/.netrc; never from the command line. The run
ends with one line: uploaded, downloaded, deleted here, deleted there,
conflicts.

Options:
  --user NAME            the user name on the server
  --password-file FILE   read the password from the first line of FILE
  --book NAME            the address book, by its name or the last part of its
                         path, where the URL leads to several
  --ca-file FILE         also trust the certificates in FILE (PEM), for a
                         server with a certificate of its own
  --dry-run              say what the sync would do, and change nothing
  --prefer local|server  settle conflicts: keep the values here, or the
                         server's
  --force-delete         allow a sync that deletes every contact of one side

Exit status: 0 when both sides agree afterwards, 1 when something was refused
or left for you (conflicts, unreadable cards, a failure), 2 for wrong usage.

Examples:
  varnolet-db sync --user ann --password-file ~/.config/varnolet/password \
      varnolet.mdb https://dav.example.org/
  varnolet-db sync --dry-run varnolet.mdb https://ann@dav.example.org/ann/contacts/
  varnolet-db sync --user ann --password-file ~/.config/varnolet/password \
      postgresql://anna@db.example.org/office https://dav.example.org/
)",
     syncCommand},
};

const Command* find(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name) return &command;
    return nullptr;
}

// A command's help as one part of `help --all`, which the manual page is made from
// (help2man): a heading of its own, its options and examples named as its, each example
// one line beginning with "$ ".
std::string helpPart(const Command& command) {
    const std::string name(command.name);
    std::string part = "\n*varnolet-db " + name + "*\n\n";
    std::string_view rest = command.help;
    bool inExamples = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line == "Options:") {
            part += "Options of " + name + ":\n";
            continue;
        }
        if (line == "Example:" || line == "Examples:") {
            // A paragraph of its own, so that the lines after it are each an example.
            part += "Examples of " + name + ":\n\n";
            inExamples = true;
            continue;
        }
        if (line.empty()) inExamples = false;
        if (inExamples && line.starts_with("  ") && !line.starts_with("   ")) {
            std::string example(line.substr(2));
            // A command written over several lines, each but the last ending in " \".
            while (example.ends_with(" \\") && !rest.empty()) {
                example.resize(example.size() - 1);
                const std::size_t next = rest.find('\n');
                std::string_view more = rest.substr(0, next);
                rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
                while (more.starts_with(' ')) more.remove_prefix(1);
                example += more;
            }
            part += "  $ " + example + "\n";
            continue;
        }
        part += line;
        part += '\n';
    }
    return part;
}

std::string everyCommandsHelp() {
    std::string text = kOverview;
    for (const Command& command : kCommands) text += helpPart(command);
    return text;
}

int usageError(std::ostream& err, const std::string& message, std::string_view command = {}) {
    err << "varnolet-db" << (command.empty() ? "" : " ") << command << ": " << message << "\n"
        << "Try 'varnolet-db help" << (command.empty() ? "" : " ") << command << "'.\n";
    return kExitUsage;
}

bool isHelpOption(std::string_view argument) {
    return argument == "--help" || argument == "-h" || platform::isSystemHelpSwitch(argument);
}

// Whether `command` takes `option` and, if it does, whether the option takes a value.
std::optional<bool> takesOption(const Command& command, std::string_view option) {
    std::string_view rest = command.options;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        std::string_view name = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        const bool value = name.ends_with('=');
        if (value) name.remove_suffix(1);
        if (name == option) return value;
    }
    return std::nullopt;
}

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
        if (name == "help" && arguments.size() == 2 && arguments[1] == "--all") {
            out << everyCommandsHelp();
            return kExitSuccess;
        }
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

    Invocation call;
    bool optionsEnd = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnd && isHelpOption(argument)) {
            out << command->help;
            return kExitSuccess;
        }
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            const std::size_t equals = argument.find('=');
            const std::string option = argument.substr(0, equals);
            const auto takes = takesOption(*command, option);
            if (!takes)
                return usageError(err, "unknown option " + singleQuoted(option) + ".",
                                  command->name);
            if (!*takes) {
                if (equals != std::string::npos)
                    return usageError(err, singleQuoted(option) + " takes no value.",
                                      command->name);
                call.options.emplace_back(option, "");
            } else if (equals != std::string::npos) {
                call.options.emplace_back(option, argument.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                call.options.emplace_back(option, arguments[++i]);
            } else {
                return usageError(err, singleQuoted(option) + " needs a value.", command->name);
            }
        } else {
            call.arguments.push_back(argument);
        }
    }
    const auto count = static_cast<int>(call.arguments.size());
    if (count < command->minArguments) return usageError(err, "missing argument.", command->name);
    if (count > command->maxArguments) return usageError(err, "too many arguments.", command->name);
    try {
        return command->run(call, out, err);
    } catch (const UsageError& error) {
        return usageError(err, error.what(), command->name);
    } catch (const ToolError& error) {
        err << "varnolet-db " << command->name << ": " << error.what() << "\n";
    } catch (const Interrupted&) {
        return kInterruptedStatus;
    } catch (const std::exception& error) {
        err << "varnolet-db " << command->name << ": " << error.what() << "\n";
    }
    return kExitFailure;
}

}  // namespace varnolet::tools
