// SPDX-License-Identifier: MIT
// The reliability campaign: saves through the store while the saving process is killed,
// two processes editing the same contacts, bad files, and the long random-model test. It
// prints a table of figures and ends non-zero when any fault was found.
//
//   reliability_campaign [--rounds N] [--writer-ops N] [--random-ops N] [--seed N]
//                        [--random-test PATH] [--jet-fixtures DIR]
//
// Every child is this program again (fork and exec, never fork alone), so that no SQLite
// connection or lock state is carried across a fork.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/data_control.h"
#include "store/store_error.h"
#include "tests/store/fake_boxes.h"
#include "tests/support/temp_database.h"

namespace varnolet::campaign {
namespace {

namespace fs = std::filesystem;
using testing::ContactRow;
using testing::FakeBoxes;
using testing::TempProgramDir;
using Rows = std::map<std::int64_t, ContactRow>;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- small helpers

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Starts this program in a child mode. `closeInChild` are the parent's ends of its pipes;
// `output`, when given, becomes the child's standard output.
pid_t spawnSelf(const std::vector<std::string>& arguments, const std::vector<int>& closeInChild,
                int output = -1) {
    // The argument strings are built before the fork and stay alive in `all`, because argv only
    // points into them. Between fork and execv the child then makes nothing but plain system
    // calls.
    std::vector<std::string> all{selfPath()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A pipe reports its end only when each copy of its write end is closed, so the child must
        // not keep a copy of an end that belongs to the parent.
        for (int fd : closeInChild) close(fd);
        if (output >= 0) dup2(output, STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and does not flush output
        // buffers copied from the parent, which would otherwise print the parent's text twice.
        // Callers see the status 127.
        _exit(127);
    }
    return pid;
}

// 0 for a clean exit 0; the exit code; or 1000 + signal number.
int waitFor(pid_t pid) {
    // An exit code is at most 255, so the ranges cannot meet: a child killed by SIGKILL (9) gives
    // 1009, one that calls exit(9) gives 9. A wait interrupted by a signal is repeated. 999 stands
    // for a status that is neither an exit nor a signal.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return 999;
}

// A failed or short write ends the process with code 3. The parent then sees a child that was not
// killed and counts a child failure, instead of a journal of saves with a gap in it.
void writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    // A line below PIPE_BUF is written whole or not at all.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
}

std::string fileBytes(const fs::path& file) {
    // A file that cannot be opened gives an empty string, the same as an empty file, so callers
    // that care must test for existence themselves.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// `integrity` is exactly "ok" for a sound file. Several findings are joined with "; ", and a check
// that yields no row leaves it empty, which callers also count as a failure because it is not
// "ok".
struct FileCheck {
    std::string integrity;
    Rows rows;
};

// Opens the file as the next program would (a hot journal left by a killed writer is rolled
// back here), checks its integrity and reads every row with its rowid.
FileCheck checkFile(const fs::path& file) {
    FileCheck result;
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is reported and not made anew. Write access is
    // needed because rolling back a hot journal changes the file. The handle is closed on failure
    // too, since SQLite usually hands one out even then.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result.integrity = "cannot open";
        sqlite3_close(db);
        return result;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (!result.integrity.empty()) result.integrity += "; ";
        result.integrity += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db,
                       "SELECT rowid, Name, Address, Birthday, Email, JoiningDate, Mobile, "
                       "Phone_Number, Notes FROM Table1",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ContactRow row;
        for (int i = 0; i < kFieldCount; ++i) {
            // A NULL column leaves its cell unset, so NULL and empty text stay different when rows
            // are compared. The index is shifted by one because result column 0 is the rowid.
            if (sqlite3_column_type(statement, i + 1) == SQLITE_NULL) continue;
            row[static_cast<std::size_t>(i)] =
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i + 1)),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, i + 1)));
        }
        // Rows are keyed by rowid, the same number the saver reports through currentKey(), so the
        // file can be compared directly with the model built from the pipe.
        result.rows[sqlite3_column_int64(statement, 0)] = row;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

void openControl(DataControl& control, FakeBoxes& boxes, const std::string& file,
                 std::chrono::milliseconds timeout) {
    // The file name, timeout and boxes are set before open(), and present() comes last so that the
    // boxes show the first row. A StoreError from open() passes to the caller.
    control.DatabaseName = file;
    control.BusyTimeout = timeout;
    control.bind(&boxes);
    control.open();
    control.present();
}

// Puts the cursor on row `index` the way the window would reach it.
void moveToRow(DataControl& control, int index) {
    // `index` counts from 0 and must be below the record count; callers draw it modulo
    // RecordCount(). Text must be typed after this call, since present() fills the boxes with the
    // row reached.
    RecordSet& set = control.Recordset();
    set.MoveFirst();
    for (int i = 0; i < index; ++i) set.MoveNext();
    control.present();
}

// ---------------------------------------------------------------- kill -9

// A typed value travels on the pipe as "token:padding": the value is the token followed by
// that many dots, so that some saves span several pages of the file.
std::string valueOf(const std::string& encoded) {
    // For example "s5n0c2:3" becomes "s5n0c2...". Sending only the padding length keeps the
    // announcement short even when the value has over twenty thousand characters, so the line
    // stays below PIPE_BUF.
    const auto colon = encoded.rfind(':');
    return encoded.substr(0, colon) + std::string(std::stoul(encoded.substr(colon + 1)), '.');
}

// The child: saves until it is killed, announcing each save before it starts ("I ...") and
// acknowledging it once Update or Delete has returned ("K ...").
int runSaver(const std::string& file, unsigned seed, int fd) {
    // The order of each turn is what makes the check possible: type, announce, save, acknowledge.
    // An announcement after the save would leave a change in the file that the parent never heard
    // of, and an early acknowledgement would be counted as a lost save.
    std::mt19937 random(seed);
    FakeBoxes boxes;
    DataControl control;
    openControl(control, boxes, file, std::chrono::milliseconds(3000));
    // The parent acts only on lines that start with "I " or "K ", so this one is passed over when
    // the pipe is read back.
    writeLine(fd, "READY");
    // The parent process id becomes 1 when the campaign has died and init has adopted the saver,
    // which then stops instead of writing on alone. Any return from here counts as a child
    // failure, because the parent expects the saver to die by SIGKILL.
    for (long n = 0; n < 1000000 && getppid() != 1; ++n) {
        RecordSet& set = control.Recordset();
        const int count = set.RecordCount();
        // About a quarter of the turns add, 15 in 100 delete and the rest edit. Fewer than 5 rows
        // force an add and a delete needs more than 5, so there is always a row for `random() %
        // count` to pick. With exactly 5 rows a draw of 25 to 39 becomes an edit.
        const unsigned choice = random() % 100;
        auto typeSome = [&](std::string& line) {
            // One to three different columns are typed; the set drops repeated draws, so the loop
            // goes on until enough distinct ones are found.
            const unsigned columns = 1 + random() % 3;
            std::set<int> chosen;
            while (chosen.size() < columns) chosen.insert(static_cast<int>(random() % kFieldCount));
            for (int column : chosen) {
                // One value in eight gets 2000 to 21999 dots, the others none. Seed, turn and
                // column are all part of the token, so no two values typed in one run of the saver
                // are equal and a stale value cannot pass for a new one.
                const unsigned padding = random() % 8 == 0 ? 2000 + random() % 20000 : 0;
                const std::string encoded = "s" + std::to_string(seed) + "n" + std::to_string(n) +
                                            "c" + std::to_string(column) + ":" +
                                            std::to_string(padding);
                boxes.type(column, valueOf(encoded));
                line += " " + std::to_string(column) + "=" + encoded;
            }
        };
        if (choice < 25 || count < 5) {
            set.AddNew();
            control.present();
            std::string line = "I A";
            typeSome(line);
            writeLine(fd, line);
            set.Update();
            // The key of an added row is known only after Update, so it travels with the
            // acknowledgement. If the kill comes before this line, the parent has to recognise the
            // new row by its values.
            writeLine(fd, "K A " + std::to_string(set.currentKey()));
        } else if (choice < 40 && count > 5) {
            moveToRow(control, static_cast<int>(random() % static_cast<unsigned>(count)));
            // The key is sent before the deletion, while the cursor still stands on the row that
            // is about to go.
            writeLine(fd, "I D " + std::to_string(set.currentKey()));
            set.Delete();
            writeLine(fd, "K D");
        } else {
            moveToRow(control, static_cast<int>(random() % static_cast<unsigned>(count)));
            std::string line = "I E " + std::to_string(set.currentKey());
            typeSome(line);
            writeLine(fd, line);
            set.Update();
            writeLine(fd, "K E");
        }
        control.present();
    }
    return 0;
}

// A save announced on the pipe.
struct Save {
    char kind = 0;  // A add, E edit, D delete
    // Stays 0 for an add until the "K A" line brings the rowid.
    std::int64_t key = 0;
    // Column index to the full decoded value, padding included; empty for a deletion.
    std::map<int, std::string> values;
};

// Splitting at blanks works because encoded values contain none. "I E 12 0=s5n3c0:0 7=s5n3c7:2"
// gives kind E, key 12 and the values "s5n3c0" for column 0 and "s5n3c7.." for column 7.
Save parseIntent(const std::string& line) {
    std::istringstream in(line);
    std::string marker;
    Save save;
    in >> marker >> save.kind;
    if (save.kind != 'A') in >> save.key;
    std::string item;
    while (in >> item) {
        const auto equals = item.find('=');
        save.values[std::stoi(item.substr(0, equals))] = valueOf(item.substr(equals + 1));
    }
    return save;
}

void applySave(Rows& rows, const Save& save) {
    if (save.kind == 'D') {
        rows.erase(save.key);
        return;
    }
    // For an add, operator[] creates the row with every cell unset; for an edit it finds the row,
    // and columns that were not typed keep their old values. The key of an add must have been
    // filled in before.
    ContactRow& row = rows[save.key];
    for (const auto& [column, value] : save.values) row[static_cast<std::size_t>(column)] = value;
}

// Whether `file` is `model` with the unacknowledged `pending` save applied whole: for an
// insertion, exactly one new row that holds just the typed values.
bool isModelWith(const Rows& file, const Rows& model, const Save& pending) {
    // An edit or deletion names its key, so it can be applied to a copy of the model and compared
    // whole. An add that was never acknowledged has no known key and is checked row by row below.
    if (pending.kind != 'A') {
        Rows expected = model;
        applySave(expected, pending);
        return file == expected;
    }
    if (file.size() != model.size() + 1) return false;
    for (const auto& [key, row] : file) {
        // A rowid the model knows must hold the same row as before; a rowid it does not know must
        // hold the typed values and NULL everywhere else.
        if (model.count(key) != 0) {
            if (model.at(key) != row) return false;
            continue;
        }
        ContactRow expected;
        for (const auto& [column, value] : pending.values)
            expected[static_cast<std::size_t>(column)] = value;
        if (row != expected) return false;
    }
    return true;
}

// `kills` and `childFailures` together make up `rounds`. `unacknowledgedApplied` is a part of
// `killedMidSave`. `lostAcknowledged` counts rows and `acknowledged` counts saves, while the other
// figures count rounds.
struct KillFigures {
    long rounds = 0;
    long acknowledged = 0;
    long kills = 0;
    long killedMidSave = 0;
    long unacknowledgedApplied = 0;
    long lostAcknowledged = 0;
    long halfApplied = 0;
    long integrityFailures = 0;
    long childFailures = 0;
};

KillFigures killCampaign(long rounds, std::mt19937& random) {
    KillFigures figures;
    TempProgramDir dir;
    std::vector<ContactRow> start;
    start.reserve(12);
    for (int i = 0; i < 12; ++i) start.push_back(testing::contactNamed("k" + std::to_string(i)));
    dir.createContacts(start);
    // The model starts from what the file really holds, rowids included. Model and file both live
    // on through all rounds, so each saver starts on the file that the last kill left behind.
    Rows model = checkFile(dir.database()).rows;

    for (long round = 0; round < rounds; ++round) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        const unsigned seed = static_cast<unsigned>(random());
        const pid_t child = spawnSelf({"--child-saver", dir.database().string(),
                                       std::to_string(seed), std::to_string(fds[1])},
                                      {fds[0]});
        // The parent must drop its own copy of the write end. With it open, the pipe would never
        // report its end after the child died, and the draining loop after the kill would not
        // finish.
        close(fds[1]);
        // Kill at a random moment: during start-up now and then, mostly amid the saves.
        const auto delay =
            std::chrono::microseconds(random() % 10 == 0 ? random() % 5000 : random() % 120000);
        // One round in ten waits less than 5 ms and the others less than 120 ms, counted from just
        // after the child was started.
        const auto deadline = Clock::now() + delay;
        std::string buffer;
        // Returns false only when the pipe has ended or the read failed. A timeout returns true,
        // so the caller decides whether to go on waiting.
        auto readSome = [&](int timeoutMs) {
            pollfd poller{fds[0], POLLIN, 0};
            if (poll(&poller, 1, timeoutMs) <= 0) return true;
            char chunk[65536];
            const ssize_t got = read(fds[0], chunk, sizeof chunk);
            if (got <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(got));
            return true;
        };
        bool open = true;
        // The pipe is emptied during the wait as well, since a full pipe would block the saver in
        // writeLine and the kill would then hit an idle process.
        while (open && Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // A negative timeout would make poll wait without limit, so the time left is held at 0
            // or more when the deadline passes between the two clock readings.
            open = readSome(static_cast<int>(std::max<long>(0, left.count())));
        }
        // If the saver has already ended, the signal has no effect: the child has not been waited
        // for yet, so its process id cannot belong to another process.
        kill(child, SIGKILL);
        // Bytes already written survive the writer, so the rest of the pipe is read after its
        // death until the end is reported. Stopping earlier could miss an acknowledgement and
        // treat a finished save as pending.
        const int status = waitFor(child);
        while (open) open = readSome(1000);
        close(fds[0]);
        ++figures.rounds;
        if (status == 1000 + SIGKILL)
            ++figures.kills;
        else
            ++figures.childFailures;  // the saver ended by itself: a store error

        // The saver works on one save at a time, so each "K" settles the last "I". What is left in
        // `pending` after the last line was announced but not acknowledged, and may rightly be in
        // the file or not.
        std::optional<Save> pending;
        std::istringstream lines(buffer);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("I ", 0) == 0) {
                pending = parseIntent(line);
            } else if (line.rfind("K ", 0) == 0 && pending) {
                // In "K A 13" the key starts at position 4, after the marker, the kind and two
                // blanks.
                if (pending->kind == 'A') pending->key = std::stoll(line.substr(4));
                applySave(model, *pending);
                pending.reset();
                ++figures.acknowledged;
            }
        }
        if (pending) ++figures.killedMidSave;

        // This must come after the child is dead and waited for. Opening the file here also rolls
        // back an interrupted transaction, so the rows compared below are those the next user of
        // the file would see.
        const FileCheck file = checkFile(dir.database());
        if (file.integrity != "ok") {
            ++figures.integrityFailures;
            std::cout << "round " << round << ": integrity_check: " << file.integrity << "\n";
        }
        // The file holds just the acknowledged saves; a pending save, if there was one, left no
        // trace, which is a correct outcome.
        if (file.rows == model) continue;
        // The save was committed but the kill came before its acknowledgement. Taking over the
        // file's rows gives the model that save, and for an add also the rowid that was never
        // reported.
        if (pending && isModelWith(file.rows, model, *pending)) {
            ++figures.unacknowledgedApplied;
            model = file.rows;
            continue;
        }
        // Count the acknowledged rows that the file does not hold as acknowledged; a
        // difference only in the row of the pending save is half of that save.
        long lost = 0;
        for (const auto& [key, row] : model) {
            // The row of a pending edit or deletion may differ without an acknowledged save being
            // lost, so it is left out of the count.
            if (pending && pending->kind != 'A' && key == pending->key) continue;
            const auto found = file.rows.find(key);
            if (found == file.rows.end() || found->second != row) ++lost;
        }
        figures.lostAcknowledged += lost;
        // Here the file matches neither the model nor the model with the pending save, yet no
        // other acknowledged row is missing or different.
        if (lost == 0) ++figures.halfApplied;
        std::cout << "round " << round << ": the file does not hold the acknowledged saves ("
                  << lost << " rows lost)\n";
        // Going on from the file's rows keeps one fault from being counted again in every later
        // round.
        model = file.rows;
    }
    return figures;
}

// ---------------------------------------------------------------- two writers

// One writer: edits Name or Notes of one of the few rows, with a pause between showing the
// row and saving it, and logs what it showed, what it typed and what became of it.
int runWriter(const std::string& file, unsigned seed, long operations, const std::string& log,
              int goFd) {
    std::mt19937 random(seed);
    std::ofstream out(log);
    FakeBoxes boxes;
    DataControl control;
    // The file is opened before the wait for the go byte, so start-up time does not eat into the
    // overlap between the two writers.
    openControl(control, boxes, file, std::chrono::milliseconds(5000));
    char go = 0;
    // No byte means that the parent closed the pipe without giving the start; exit code 4 is then
    // counted among the other faults.
    if (read(goFd, &go, 1) != 1) return 4;
    // Columns 0 and 7 are Name and Notes in the order checkFile reads them. Three rows and two
    // columns give only six cells, so the writers meet often.
    const std::array<int, 2> columns = {0, 7};
    for (long n = 0; n < operations; ++n) {
        const int count = control.Recordset().RecordCount();
        moveToRow(control, static_cast<int>(random() % static_cast<unsigned>(count)));
        const std::int64_t key = control.Recordset().currentKey();
        const int column = columns[random() % 2];
        // The value is read from the box and not from the file, because the campaign must know
        // what this writer saw before it typed. The pause of up to 1.5 ms that follows gives the
        // other writer time to save over it.
        const std::string shown = boxes.texts[static_cast<std::size_t>(column)];
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        // Seed and turn number make the typed values of a writer unique, so that a value in the
        // log can be traced to the one save that wrote it.
        const std::string typed = "w" + std::to_string(seed) + "-" + std::to_string(n);
        boxes.type(column, typed);
        std::string outcome = "OK";
        try {
            control.Recordset().Update();
        } catch (const StoreError& error) {
            // The suffix "-DROPPED" makes a text such as "CONFLICT-DROPPED", which matches none of
            // the outcomes the campaign knows and therefore counts as another fault.
            outcome = error.kind() == StoreErrorKind::Conflict ? "CONFLICT"
                      : error.kind() == StoreErrorKind::Busy   ? "BUSY"
                                                               : "ERROR";
            // The typed text must still stand, so the user can copy it before Refresh.
            if (control.text(column) != typed) outcome += "-DROPPED";
            if (error.kind() != StoreErrorKind::Conflict) boxes.edited.fill(false);
            control.Refresh();
        }
        // Exactly five fields: outcome, rowid, column, value shown, value typed. writerCampaign
        // splits at the tabs in this order, so both places must change together.
        out << outcome << '\t' << key << '\t' << column << '\t' << shown << '\t' << typed << '\n';
        control.present();
    }
    return out ? 0 : 5;
}

// `overlapping` rises with each conflict and with each save forked from an already replaced value,
// so it equals `conflicts` only when no fork was found. A broken chain raises `silentLosses`
// alone.
struct WriterFigures {
    long rounds = 0;
    long attempts = 0;
    long saved = 0;
    long overlapping = 0;
    long conflicts = 0;
    long falseConflicts = 0;
    long silentLosses = 0;
    long busy = 0;
    long otherFaults = 0;
};

WriterFigures writerCampaign(long rounds, long operations, std::mt19937& random) {
    WriterFigures figures;
    for (long round = 0; round < rounds; ++round) {
        TempProgramDir dir;
        dir.createContacts(
            {testing::contactNamed("a"), testing::contactNamed("b"), testing::contactNamed("c")});
        const Rows initial = checkFile(dir.database()).rows;
        // Both writers share one pipe and take one byte each. The bytes are written after both
        // have been started; a writer that is still opening the file finds its byte waiting.
        int go[2];
        if (pipe(go) != 0) throw std::runtime_error("pipe failed");
        std::array<pid_t, 2> children{};
        std::array<std::string, 2> logs;
        std::array<unsigned, 2> seeds{};
        for (std::size_t w = 0; w < 2; ++w) {
            seeds[w] = static_cast<unsigned>(random());
            logs[w] = (dir.path() / ("writer" + std::to_string(w) + ".log")).string();
            children[w] =
                spawnSelf({"--child-writer", dir.database().string(), std::to_string(seeds[w]),
                           std::to_string(operations), logs[w], std::to_string(go[0])},
                          {go[1]});
        }
        close(go[0]);
        const char both[2] = {'g', 'g'};
        if (write(go[1], both, 2) != 2) throw std::runtime_error("pipe failed");
        close(go[1]);
        for (pid_t child : children)
            if (waitFor(child) != 0) ++figures.otherFaults;
        ++figures.rounds;

        // Per cell, the saves that went through, keyed by the value they replaced. Each save
        // checked that the file still held the value shown, so they must form one chain from
        // the first value to the last; two saves over one shown value are a lost update.
        struct Attempt {
            std::string outcome, shown, typed;
            std::size_t writer;
        };
        std::map<std::pair<std::int64_t, int>, std::vector<Attempt>> cells;
        for (std::size_t w = 0; w < 2; ++w) {
            std::ifstream in(logs[w]);
            std::string line;
            while (std::getline(in, line)) {
                std::vector<std::string> fields;
                std::istringstream split(line);
                for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
                // std::getline gives no field after a final tab, so a line whose last value is
                // empty splits into four; the empty fifth is put back here.
                if (fields.size() == 4) fields.emplace_back();
                if (fields.size() != 5) {
                    ++figures.otherFaults;
                    continue;
                }
                const Attempt attempt{fields[0], fields[3], fields[4], w};
                cells[{std::stoll(fields[1]), std::stoi(fields[2])}].push_back(attempt);
                ++figures.attempts;
            }
        }
        const Rows final = checkFile(dir.database()).rows;
        for (const auto& [cell, attempts] : cells) {
            // The pointers refer to elements of `attempts`, which is complete by now and does not
            // grow, so they stay valid. Of two saves over the same shown value only the first is
            // kept.
            std::map<std::string, const Attempt*> byShown;
            // One set for each writer, holding the shown values it saved over. A conflict of
            // writer 0 is looked up in set 1 and the other way round.
            std::set<std::string> replacedBy[2];
            long savedHere = 0;
            long forks = 0;
            for (const Attempt& attempt : attempts) {
                if (attempt.outcome != "OK") continue;
                ++savedHere;
                replacedBy[attempt.writer].insert(attempt.shown);
                // If both writers were shown "a" and both saves returned OK, the second emplace
                // fails: that save replaced the first without a word to anyone.
                if (!byShown.emplace(attempt.shown, &attempt).second) {
                    ++forks;
                    ++figures.silentLosses;
                    ++figures.overlapping;
                }
            }
            figures.saved += savedHere;
            // The walk starts at the first value and follows each save to the next. With "a"
            // replaced by "w5-0" and that by "w9-3", two saves give a chain of 2 that ends at
            // "w9-3", which the file must hold. A NULL cell counts as empty text, as it does on
            // the `inFile` side.
            std::string value =
                initial.at(cell.first)[static_cast<std::size_t>(cell.second)].value_or("");
            // The limit on `chain` ends the walk even if the logged values should lead back to one
            // already passed.
            long chain = 0;
            for (auto next = byShown.find(value); next != byShown.end() && chain <= savedHere;
                 next = byShown.find(value)) {
                value = next->second->typed;
                ++chain;
            }
            const auto row = final.find(cell.first);
            const std::string inFile =
                row == final.end()
                    ? "<no row>"
                    : row->second[static_cast<std::size_t>(cell.second)].value_or("");
            // A fork also breaks the chain, since only one branch can be followed. It has been
            // counted above, so this test is left to cells without forks.
            if ((chain != savedHere || value != inFile) && forks == 0) {
                ++figures.silentLosses;
                std::cout << "writers round " << round << ": the saves of row " << cell.first
                          << " column " << cell.second << " do not chain to the file's value\n";
            }
            for (const Attempt& attempt : attempts) {
                // A busy save is reported to the user and changes nothing in the chain, so it is
                // counted and then passed over by the next line.
                if (attempt.outcome == "BUSY") ++figures.busy;
                if (attempt.outcome == "OK" || attempt.outcome == "BUSY") continue;
                if (attempt.outcome != "CONFLICT") {
                    ++figures.otherFaults;
                    std::cout << "writers: " << attempt.outcome << "\n";
                    continue;
                }
                ++figures.conflicts;
                ++figures.overlapping;
                // A conflict is real when the other writer saved over the value shown.
                if (replacedBy[1 - attempt.writer].count(attempt.shown) == 0)
                    ++figures.falseConflicts;
            }
        }
    }
    return figures;
}

// ---------------------------------------------------------------- bad files

// The child: opens the file as the program would and checks the message. `openExpect` "-"
// means the file must open; then a save must fail with `saveExpect` and keep the text.
int runOpener(const std::string& file, const std::string& openExpect, const std::string& saveExpect,
              const std::string& flags) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. Code 6 tells that the drop failed, so the read-only case cannot pass by accident while
    // still running as root.
    if (flags.find("nobody") != std::string::npos && getuid() == 0) {
        const passwd* user = getpwnam("nobody");
        if (user == nullptr || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) return 6;
    }
    FakeBoxes boxes;
    DataControl control;
    control.ReadOnly = flags.find("readonly") != std::string::npos;
    control.DatabaseName = file;
    // Kept short because in the locked cases the lock is held for as long as the child runs, so a
    // longer wait would only slow the campaign.
    control.BusyTimeout = std::chrono::milliseconds(200);
    control.bind(&boxes);
    std::string message;
    try {
        control.open();
        control.present();
    } catch (const StoreError& error) {
        message = error.description();
    }
    if (openExpect != "-") {
        // Standard output is the parent's pipe here; the parent takes the first line of it for its
        // own report.
        std::cout << message << "\n";
        if (message.find(openExpect) == std::string::npos) return 2;
        // Every later operation fails with the same reason and nothing crashes.
        for (const auto& action : std::vector<std::function<void()>>{
                 [&] { control.Recordset().MoveNext(); }, [&] { control.Refresh(); },
                 [&] { control.present(); }}) {
            try {
                // An action may succeed or throw a StoreError. Any other exception reaches main
                // and ends the child with code 10, and a crash shows as 1000 plus the signal, so
                // both fail the case.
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
        // The reading loop ended past the last row, so the cursor goes back to a real row before
        // anything is typed.
        moveToRow(control, 0);
        boxes.type(0, "typed by the user");
        // This save has to fail. If it goes through, `message` stays empty, the expected text is
        // not found in it and the child ends with code 2.
        control.Recordset().Update();
    } catch (const StoreError& error) {
        message = error.description();
    }
    std::cout << message << "\n";
    if (message.find(saveExpect) == std::string::npos) return 2;
    // With a damaged file the error may come from the reading loop, before anything was typed, so
    // the text is checked only in the other cases.
    if (saveExpect != "damaged" && control.text(0) != "typed by the user") return 7;
    return 0;
}

// `make` prepares the file in a fresh directory. When `openExpect` is a message, `saveExpect`
// stays empty because the child never gets as far as a save.
struct BadFileCase {
    std::string label;
    std::function<void(TempProgramDir&)> make;
    std::string openExpect;  // part of the open error, or "-" when the file opens
    std::string saveExpect;  // then: part of the error of a save
    std::string flags;
    // With a rollback journal, BEGIN IMMEDIATE leaves the file readable but blocks other writers,
    // so the child fails at the save; BEGIN EXCLUSIVE blocks readers as well, so it fails at open.
    const char* lockSql = nullptr;  // held by this process while the child runs
};

// A good run has `handled` and `unchanged` both equal to `cases`. `failures` gets one line for
// each case that missed either.
struct BadFileFigures {
    long cases = 0;
    long handled = 0;
    long unchanged = 0;
    std::vector<std::string> failures;
};

std::string readAllFrom(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // The loop ends only when every write end is closed, so the caller must close its own copy
    // before calling.
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

BadFileFigures badFileCampaign(const fs::path& jetFixtures, bool verbose) {
    // Forty names of 300 letters make about 12000 bytes, which spreads the rows over several pages
    // and makes sure that the page damaged below exists.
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
            // Page 2 covers bytes 8192 to 12287. On page 0 the first 100 bytes, the SQLite file
            // header, are kept, so the file is still recognised as a database and the damage lies
            // in the schema behind it.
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
             // The literal contains zero bytes, so its length is given: 4 bytes, 15 letters and
             // blanks, and a closing zero make 20, and 4076 more zeros fill it up to 4096.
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
             // The view offers all the expected columns under the expected name, so only the kind
             // of object can be the reason for refusing it.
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
             // The directory gets mode 0755, so that nobody can reach the file in it but cannot
             // create a journal beside it.
             if (asNobody)
                 fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
         },
         "-", "read-only", asNobody ? "nobody" : ""});
    // With the error code overload a missing or empty path gives no entries and no exception, so
    // the Access cases are simply left out when no fixtures are given.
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
        // The bytes are read before the lock is taken, and again only after the locker is closed.
        // POSIX file locks belong to the process, so closing any other descriptor of the same file
        // in between would drop the lock that this case depends on.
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
        // Read to the end before waiting: a child with more output than the pipe holds would
        // otherwise block for ever while the parent waits for its exit.
        const std::string message = readAllFrom(output[0]);
        close(output[0]);
        const int status = waitFor(child);
        if (locker != nullptr) {
            sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        }
        ++figures.cases;
        const bool handled = status == 0;
        // For the missing file this means that the child must not have created it. A journal left
        // beside the file counts as a change even when the file's own bytes are the same.
        bool unchanged = fs::exists(dir.database()) == existed &&
                         fs::is_directory(dir.database()) == directory &&
                         !fs::exists(dir.database().string() + "-journal");
        if (unchanged && existed && !directory) unchanged = fileBytes(dir.database()) == before;
        if (directory) unchanged = unchanged && fs::is_empty(dir.database());
        figures.handled += handled ? 1 : 0;
        figures.unchanged += unchanged ? 1 : 0;
        std::string firstLine = message.substr(0, message.find('\n'));
        const std::string path = dir.database().string();
        // The temporary path differs from run to run, so a fixed name takes its place in the
        // report. The loop ends because the replacement does not contain the path.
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

// ---------------------------------------------------------------- random operations

// Runs the random-model test of the store tests for `operations` steps; 0 when it passes.
int runRandomModel(const std::string& testProgram, long operations) {
    // The variable is set after the fork, so the campaign's own environment stays as it was. The
    // test's standard output is discarded and only its exit status counts; a program that cannot
    // be started gives 127, which is reported as a fault.
    const pid_t child = fork();
    if (child == 0) {
        setenv("VARNOLET_RANDOM_OPS", std::to_string(operations).c_str(), 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
        execl(testProgram.c_str(), testProgram.c_str(), "--gtest_filter=RandomModelTest.*",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return waitFor(child);
}

// GCC defines a macro for AddressSanitizer, while Clang answers through __has_feature. The value
// describes the build of this program, not that of the test program it starts.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// ---------------------------------------------------------------- the table

void row(const std::string& name, long value, const std::string& required) {
    // The `required` text is only printed. The test behind it is written separately in runCampaign
    // where `fault` is set, so a changed requirement must be changed in both places.
    std::printf("  %-44s %10ld   %s\n", name.c_str(), value, required.c_str());
}

int runCampaign(int argc, char** argv) {
    long rounds = 40;
    long writerOps = 300;
    long randomOps = 20000;
    unsigned seed = 20261222;
    const fs::path self = selfPath();
    // By default the random-model test is looked for beside this program, whatever the current
    // directory is.
    std::string randomTest = (self.parent_path() / "store_tests").string();
    fs::path jetFixtures;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the following argument and moves `i` past it, so the loop does not read the value
        // as an option. A missing or non-numeric value throws, and main ends with code 10.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--rounds")
            rounds = std::stol(next());
        else if (option == "--writer-ops")
            writerOps = std::stol(next());
        else if (option == "--random-ops")
            randomOps = std::stol(next());
        else if (option == "--seed")
            seed = static_cast<unsigned>(std::stoul(next()));
        else if (option == "--random-test")
            randomTest = next();
        else if (option == "--jet-fixtures")
            jetFixtures = next();
        else if (option == "--verbose")
            verbose = true;
        else
            throw std::runtime_error("unknown option " + option);
    }
    // One generator serves the kill rounds and then the writer rounds, so another number of kill
    // rounds also changes the seeds the writers get. The same seed and options repeat the drawn
    // values, but not the timing between processes.
    std::mt19937 random(seed);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while a long run goes on
    const auto started = Clock::now();
    auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };

    std::printf("Reliability campaign, seed %u\n", seed);
    bool fault = false;

    auto t = Clock::now();
    const KillFigures kills = killCampaign(rounds, random);
    std::printf("\nkill -9 of a process saving through the store (%.1f s)\n", seconds(t));
    row("rounds", kills.rounds, "");
    row("acknowledged saves", kills.acknowledged, "");
    row("kills (SIGKILL)", kills.kills, "= rounds");
    row("  of them in the middle of a save", kills.killedMidSave, "");
    row("  unacknowledged save found whole in the file", kills.unacknowledgedApplied, "");
    row("integrity_check failures", kills.integrityFailures, "0");
    row("lost acknowledged saves", kills.lostAcknowledged, "0");
    row("half-applied saves", kills.halfApplied, "0");
    // A round whose saver was not killed is a fault too, since it means that the saver stopped by
    // itself.
    fault = fault || kills.kills != kills.rounds || kills.childFailures != 0 ||
            kills.integrityFailures != 0 || kills.lostAcknowledged != 0 || kills.halfApplied != 0;

    t = Clock::now();
    // An eighth of the kill rounds, but at least one: the default 40 gives 5 rounds, in which two
    // writers with 300 operations each make 3000 attempts.
    const WriterFigures writers = writerCampaign(std::max(1L, rounds / 8), writerOps, random);
    std::printf("\ntwo processes editing the same rows (%.1f s)\n", seconds(t));
    row("rounds", writers.rounds, "");
    row("save attempts", writers.attempts, "");
    row("saves applied", writers.saved, "");
    row("overlapping edits", writers.overlapping, "");
    row("  reported as a conflict to the loser", writers.conflicts, "= overlapping edits");
    row("  silently overwritten", writers.silentLosses, "0");
    row("conflicts with no overlapping save", writers.falseConflicts, "0");
    row("busy past the timeout (reported)", writers.busy, "");
    row("other faults (typed text lost, errors)", writers.otherFaults, "0");
    // Busy saves are left out because they were reported to the writer. Conflicts differ from
    // overlaps as soon as one overlapping save went through in silence.
    fault = fault || writers.silentLosses != 0 || writers.falseConflicts != 0 ||
            writers.otherFaults != 0 || writers.conflicts != writers.overlapping;

    t = Clock::now();
    const BadFileFigures bad = badFileCampaign(jetFixtures, verbose);
    std::printf("\nbad files (%.1f s)\n", seconds(t));
    row("cases", bad.cases, "");
    row("handled with their clear message, no crash", bad.handled, "= cases");
    row("files byte-for-byte unchanged", bad.unchanged, "= cases");
    for (const auto& failure : bad.failures) std::printf("    FAULT %s\n", failure.c_str());
    fault = fault || bad.handled != bad.cases || bad.unchanged != bad.cases;

    // `--random-ops 0` leaves this part out, which also allows a run without the test program.
    if (randomOps > 0) {
        t = Clock::now();
        const int status = runRandomModel(randomTest, randomOps);
        std::printf("\nrandom operations against the model%s (%.1f s)\n",
                    kSanitized ? ", under ASan and UBSan" : "", seconds(t));
        row("operations", randomOps, "");
        row("faults", status == 0 ? 0 : 1, "0");
        if (status != 0) std::printf("    FAULT %s ended with %d\n", randomTest.c_str(), status);
        fault = fault || status != 0;
    }

    std::printf("\n%s after %.1f s\n", fault ? "FAULTS FOUND" : "no fault found", seconds(started));
    return fault ? 1 : 0;
}

}  // namespace
}  // namespace varnolet::campaign

// The first argument chooses between the campaign and its child modes, each of which needs its
// exact number of arguments. A child mode with another number falls through to runCampaign, which
// rejects it as an unknown option. Exit code 0 means no fault, 1 a fault found, and 10 an
// exception, in the campaign or in a child.
int main(int argc, char** argv) {
    using namespace varnolet::campaign;
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "--child-saver" && argc == 5)
            return runSaver(argv[2], static_cast<unsigned>(std::stoul(argv[3])),
                            std::stoi(argv[4]));
        if (mode == "--child-writer" && argc == 7)
            return runWriter(argv[2], static_cast<unsigned>(std::stoul(argv[3])),
                             std::stol(argv[4]), argv[5], std::stoi(argv[6]));
        if (mode == "--child-open" && argc == 6)
            return runOpener(argv[2], argv[3], argv[4], argv[5]);
        return runCampaign(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "reliability_campaign: " << error.what() << "\n";
        return 10;
    }
}
