// SPDX-License-Identifier: MIT
#include "tests/reliability/runner.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace varnolet::campaign {

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Starts this program in a child mode. `closeInChild` are the parent's ends of its pipes;
// `output`, when given, becomes the child's standard output.
pid_t spawnSelf(const std::vector<std::string>& arguments, const std::vector<int>& closeInChild,
                int output) {
    std::vector<std::string> all{selfPath()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int fd : closeInChild) close(fd);
        if (output >= 0) dup2(output, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// 0 for a clean exit 0; the exit code; or 1000 + signal number.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return 999;
}

void writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    // A line below PIPE_BUF is written whole or not at all.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
}

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Opens the file as the next program would (a hot journal left by a killed writer is rolled
// back here), checks its integrity and reads every row with its rowid.
FileCheck checkFile(const fs::path& file) {
    FileCheck result;
    sqlite3* db = nullptr;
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
            if (sqlite3_column_type(statement, i + 1) == SQLITE_NULL) continue;
            row[static_cast<std::size_t>(i)] =
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i + 1)),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, i + 1)));
        }
        result.rows[sqlite3_column_int64(statement, 0)] = row;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

void openControl(DataControl& control, FakeBoxes& boxes, const std::string& file,
                 std::chrono::milliseconds timeout) {
    control.DatabaseName = file;
    control.busyTimeout = timeout;
    control.bind(&boxes);
    control.open();
    control.present();
}

// Puts the cursor on row `index` the way the window would reach it.
void moveToRow(DataControl& control, int index) {
    RecordSet& set = control.Recordset();
    set.MoveFirst();
    for (int i = 0; i < index; ++i) set.MoveNext();
    control.present();
}

std::string readAllFrom(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

void row(const std::string& name, long value, const std::string& required) {
    std::printf("  %-44s %10ld   %s\n", name.c_str(), value, required.c_str());
}

double secondsSince(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace varnolet::campaign
