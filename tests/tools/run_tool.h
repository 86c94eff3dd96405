// SPDX-License-Identifier: MIT
#pragma once
// Runs the built varnolet-db as a child process, without a shell, and collects what it says.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_database.h"

namespace varnolet::testing {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs varnolet-db with `arguments` in `directory`; `input` becomes its standard input.
ToolRun runTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& directory = std::filesystem::temp_directory_path(),
                const std::string& input = {});

// Runs any `program` (found on PATH) the same way, with the environment of the tests.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& directory, const std::string& input = {});

// Runs `program` (found on PATH) with `arguments` in `directory`, its standard streams
// connected to the files given; returns its exit status, or -1 when a signal ended it.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory, const std::filesystem::path& in,
               const std::filesystem::path& out, const std::filesystem::path& err);

#ifndef _WIN32
// Starts varnolet-db with `arguments` in `directory` without waiting for it, its output
// discarded and `input` its standard input; returns its process id, for a signal.
int startTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
              const std::filesystem::path& input = "/dev/null");
#endif

// Runs tests/tools/read_contacts.py over `file`: one line per record, values hex-decoded;
// nullopt for an absent value. Returns nullopt when Python or the reader is missing.
std::optional<std::vector<std::vector<std::optional<std::string>>>> readWithPython(
    const std::string& kind, const std::filesystem::path& file);

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// Makes `file` a contact database holding `rows`, written with the bare SQLite API.
void makeContactFile(const std::filesystem::path& file, const std::vector<ContactRow>& rows);
// Every row of Table1's eight columns in rowid order.
std::vector<ContactRow> readContactFile(const std::filesystem::path& file);

// The names in `directory`, sorted.
std::vector<std::string> listDirectory(const std::filesystem::path& directory);

}  // namespace varnolet::testing
