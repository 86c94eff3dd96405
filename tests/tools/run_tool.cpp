// SPDX-License-Identifier: MIT
#include "tests/tools/run_tool.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace varnolet::testing {
namespace {

#ifndef _WIN32
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& directory, const std::filesystem::path& in,
            const std::filesystem::path& out, const std::filesystem::path& err) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int result =
        posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

#endif

int spawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& directory, const std::filesystem::path& in,
                 const std::filesystem::path& out, const std::filesystem::path& err) {
    return runProgram(program, arguments, directory, ChildStreams{in, out, err});
}

// Scratch files for a child's standard streams, outside the directories tests look at.
struct StreamFiles {
    TempProgramDir dir;
    std::filesystem::path in = dir.path() / "stdin";
    std::filesystem::path out = dir.path() / "stdout";
    std::filesystem::path err = dir.path() / "stderr";
};

std::string unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                const std::string& input) {
    return runProgram(VARNOLET_DB, arguments, directory, input);
}

ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& directory, const std::string& input) {
    StreamFiles files;
    writeFile(files.in, input);
    ToolRun run;
    run.status = spawnAndWait(program, arguments, directory, files.in, files.out, files.err);
    run.out = readFile(files.out);
    run.err = readFile(files.err);
    return run;
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory, const std::filesystem::path& in,
               const std::filesystem::path& out, const std::filesystem::path& err) {
    return spawnAndWait(program, arguments, directory, in, out, err);
}

#ifndef _WIN32
int startTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
              const std::filesystem::path& input) {
    return spawn(VARNOLET_DB, arguments, directory, input, "/dev/null", "/dev/null");
}
#endif

std::optional<std::vector<std::vector<std::optional<std::string>>>> readWithPython(
    const std::string& kind, const std::filesystem::path& file) {
    StreamFiles files;
    writeFile(files.in, "");
    const int status =
        spawnAndWait(VARNOLET_PYTHON3, {READ_CONTACTS_SCRIPT, kind, file.string()},
                     std::filesystem::current_path(), files.in, files.out, files.err);
    if (status == 3 || status < 0) return std::nullopt;
    if (status != 0) throw std::runtime_error("read_contacts.py failed: " + readFile(files.err));
    std::vector<std::vector<std::optional<std::string>>> records;
    std::istringstream lines(readFile(files.out));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        std::vector<std::optional<std::string>> record;
        while (words >> word) {
            if (word == "-")
                record.emplace_back();
            else if (word == "=")
                record.emplace_back("");
            else
                record.emplace_back(unhex(word));
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void makeContactFile(const std::filesystem::path& file, const std::vector<ContactRow>& rows) {
    TempProgramDir dir;
    dir.createContacts(rows);
    std::filesystem::copy_file(dir.database(), file);
}

std::vector<ContactRow> readContactFile(const std::filesystem::path& file) {
    TempProgramDir dir;
    std::filesystem::copy_file(file, dir.database());
    return dir.readAll();
}

std::vector<std::string> listDirectory(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace varnolet::testing
