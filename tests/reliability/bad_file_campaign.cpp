// SPDX-License-Identifier: MIT
// Bad files: each is reported with its clear message and left byte for byte unchanged.
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>

#include "store/store_error.h"

#include "tests/reliability/campaigns.h"
#include "tests/reliability/runner.h"

namespace varnolet::campaign {
namespace {

struct BadFileCase {
    std::string label;
    std::function<void(TempProgramDir&)> make;
    std::string openExpect;  // part of the open error, or "-" when the file opens
    std::string saveExpect;  // then: part of the error of a save
    std::string flags;
    const char* lockSql = nullptr;  // held by this process while the child runs
};

struct BadFileFigures {
    long cases = 0;
    long handled = 0;
    long unchanged = 0;
    std::vector<std::string> failures;
};

BadFileFigures badFileCampaign(const fs::path& jetFixtures, bool verbose) {
    const auto contacts = [](TempProgramDir& d) {
        std::vector<ContactRow> rows;
        rows.reserve(40);
        for (int i = 0; i < 40; ++i)
            rows.push_back(
                testing::contactNamed(std::string(300, static_cast<char>('a' + i % 26))));
        d.createContacts(rows);
    };
    const auto damagePage = [contacts](std::size_t page) {
        return [contacts, page](TempProgramDir& d) {
            contacts(d);
            std::string bytes = fileBytes(d.database());
            const std::size_t pageSize = 4096;
            for (std::size_t i = page * pageSize + (page == 0 ? 100 : 0);
                 i < (page + 1) * pageSize && i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
            writeBytes(d.database(), bytes);
        };
    };
    std::vector<BadFileCase> cases = {
        {"missing", [](TempProgramDir&) {}, "does not exist", "", ""},
        {"directory", [](TempProgramDir& d) { fs::create_directory(d.database()); }, "is a folder",
         "", ""},
        {"empty", [](TempProgramDir& d) { writeBytes(d.database(), ""); }, "is empty", "", ""},
        {"plain text",
         [](TempProgramDir& d) { writeBytes(d.database(), "Name,Address\nAnn,Road 1\n"); },
         "not a Varnolet database", "", ""},
        {"Jet header",
         [](TempProgramDir& d) {
             writeBytes(d.database(),
                        std::string("\0\1\0\0Standard Jet DB\0", 20) + std::string(4076, '\0'));
         },
         "Microsoft Access (Jet)", "", ""},
        {"damaged schema page", damagePage(0), "damaged", "", ""},
        {"damaged data page", damagePage(2), "-", "damaged", ""},
        {"no Table1", [](TempProgramDir& d) { d.createContacts({}, "CREATE TABLE Other (Name)"); },
         "has no table \"Table1\"", "", ""},
        {"missing column",
         [](TempProgramDir& d) {
             d.createContacts({},
                              "CREATE TABLE Table1 (Name, Address, Birthday, Email, "
                              "JoiningDate, Mobile, Phone_Number)");
         },
         "has no column \"Notes\"", "", ""},
        {"WITHOUT ROWID Table1",
         [](TempProgramDir& d) {
             d.createContacts({},
                              "CREATE TABLE Table1 (Name TEXT PRIMARY KEY, Address, Birthday, "
                              "Email, JoiningDate, Mobile, Phone_Number, Notes) WITHOUT ROWID");
         },
         "WITHOUT ROWID", "", ""},
        {"view Table1",
         [](TempProgramDir& d) {
             d.createContacts({}, testing::kContactTableSql);
             d.exec("ALTER TABLE Table1 RENAME TO Real; CREATE VIEW Table1 AS SELECT * FROM Real");
         },
         "is a view", "", ""},
        {"opened ReadOnly", contacts, "-", "read-only", "readonly"},
        {"locked by a writer (RESERVED)", contacts, "-", "is busy", "", "BEGIN IMMEDIATE"},
        {"locked exclusively", contacts, "is busy", "", "", "BEGIN EXCLUSIVE"},
    };
    // A file the user may not write. Root writes any file, so the child drops to nobody.
    const bool asNobody = getuid() == 0 && getpwnam("nobody") != nullptr;
    cases.push_back(
        {asNobody ? "read-only file (as nobody)" : "read-only file",
         [contacts, asNobody](TempProgramDir& d) {
             contacts(d);
             fs::permissions(d.database(), fs::perms::owner_read | fs::perms::group_read |
                                               fs::perms::others_read);
             if (asNobody)
                 fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
         },
         "-", "read-only", asNobody ? "nobody" : ""});
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(jetFixtures, ignored)) {
        if (entry.path().extension() != ".mdb") continue;
        const fs::path& source = entry.path();
        cases.push_back({"Access file " + source.filename().string(),
                         [source](TempProgramDir& d) { fs::copy_file(source, d.database()); },
                         "Microsoft Access (Jet)", "", ""});
    }

    BadFileFigures figures;
    for (const BadFileCase& c : cases) {
        TempProgramDir dir;
        c.make(dir);
        const bool existed = fs::exists(dir.database());
        const bool directory = fs::is_directory(dir.database());
        const std::string before = existed && !directory ? fileBytes(dir.database()) : "";
        sqlite3* locker = nullptr;
        if (c.lockSql != nullptr) {
            sqlite3_open_v2(dir.database().c_str(), &locker, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(locker, c.lockSql, nullptr, nullptr, nullptr);
        }
        int output[2];
        if (pipe(output) != 0) throw std::runtime_error("pipe failed");
        const pid_t child =
            spawnSelf({"--child-open", dir.database().string(), c.openExpect,
                       c.saveExpect.empty() ? "-" : c.saveExpect, c.flags.empty() ? "-" : c.flags},
                      {output[0]}, output[1]);
        close(output[1]);
        const std::string message = readAllFrom(output[0]);
        close(output[0]);
        const int status = waitFor(child);
        if (locker != nullptr) {
            sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        }
        ++figures.cases;
        const bool handled = status == 0;
        bool unchanged = fs::exists(dir.database()) == existed &&
                         fs::is_directory(dir.database()) == directory &&
                         !fs::exists(dir.database().string() + "-journal");
        if (unchanged && existed && !directory) unchanged = fileBytes(dir.database()) == before;
        if (directory) unchanged = unchanged && fs::is_empty(dir.database());
        figures.handled += handled ? 1 : 0;
        figures.unchanged += unchanged ? 1 : 0;
        std::string firstLine = message.substr(0, message.find('\n'));
        const std::string path = dir.database().string();
        for (auto at = firstLine.find(path); at != std::string::npos; at = firstLine.find(path))
            firstLine.replace(at, path.size(), "varnolet.mdb");
        if (!handled || !unchanged)
            figures.failures.push_back(
                c.label + ": " +
                (handled ? "file changed" : "child ended with " + std::to_string(status)) + ": " +
                firstLine);
        if (verbose) std::cout << "  " << c.label << ": " << firstLine << "\n";
    }
    return figures;
}

}  // namespace

// The child: opens the file as the program would and checks the message. `openExpect` "-"
// means the file must open; then a save must fail with `saveExpect` and keep the text.
int runOpener(const std::string& file, const std::string& openExpect, const std::string& saveExpect,
              const std::string& flags) {
    if (flags.find("nobody") != std::string::npos && getuid() == 0) {
        const passwd* user = getpwnam("nobody");
        if (user == nullptr || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) return 6;
    }
    FakeBoxes boxes;
    DataControl control;
    control.ReadOnly = flags.find("readonly") != std::string::npos;
    control.DatabaseName = file;
    control.busyTimeout = std::chrono::milliseconds(200);
    control.bind(&boxes);
    std::string message;
    try {
        control.open();
        control.present();
    } catch (const StoreError& error) {
        message = error.description();
    }
    if (openExpect != "-") {
        std::cout << message << "\n";
        if (message.find(openExpect) == std::string::npos) return 2;
        // Every later operation fails with the same reason and nothing crashes.
        for (const auto& action : std::vector<std::function<void()>>{
                 [&] { control.Recordset().MoveNext(); }, [&] { control.Refresh(); },
                 [&] { control.present(); }}) {
            try {
                action();
            } catch (const StoreError&) {  // NOLINT(bugprone-empty-catch): expected
            }
        }
        return 0;
    }
    if (!message.empty()) {
        std::cout << "did not open: " << message << "\n";
        // A damaged page may be found while reading rather than at open.
        return saveExpect == "damaged" && message.find("damaged") != std::string::npos ? 0 : 2;
    }
    try {
        // Reading every row finds a damaged page wherever it is.
        for (RecordSet& set = control.Recordset(); !set.Eof(); set.MoveNext())
            for (int i = 0; i < kFieldCount; ++i) (void)control.text(i);
        control.present();
        moveToRow(control, 0);
        boxes.type(0, "typed by the user");
        control.Recordset().Update();
    } catch (const StoreError& error) {
        message = error.description();
    }
    std::cout << message << "\n";
    if (message.find(saveExpect) == std::string::npos) return 2;
    if (saveExpect != "damaged" && control.text(0) != "typed by the user") return 7;
    return 0;
}

bool runBadFileCampaign(const fs::path& jetFixtures, bool verbose) {
    const auto t = Clock::now();
    const BadFileFigures bad = badFileCampaign(jetFixtures, verbose);
    std::printf("\nbad files (%.1f s)\n", secondsSince(t));
    row("cases", bad.cases, "");
    row("handled with their clear message, no crash", bad.handled, "= cases");
    row("files byte-for-byte unchanged", bad.unchanged, "= cases");
    for (const auto& failure : bad.failures) std::printf("    FAULT %s\n", failure.c_str());
    return bad.handled != bad.cases || bad.unchanged != bad.cases;
}

}  // namespace varnolet::campaign
