// SPDX-License-Identifier: MIT
#include "tests/tools/run_tool.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace varnolet::testing {
namespace {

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
    try {
        return startPosixChild(VARNOLET_DB, arguments, directory,
                               ChildStreams{input, "/dev/null", "/dev/null"});
    } catch (const std::runtime_error&) {
        return -1;
    }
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
