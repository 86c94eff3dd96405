// SPDX-License-Identifier: MIT
// How much memory varnolet-db's readers take beside the input: imports files with one huge
// record, one huge vCard line and very many cards, and prints each run's peak resident size
// beside the size of the input and of its largest record. Prints figures; asserts nothing.
//
//   reader_memory [DIRECTORY]   (the inputs, some hundred megabytes, are written there and
//                                removed again; the system's temporary directory by default)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* what;
    const char* command;
    const char* fileName;
    long long largestRecord;
    std::function<void(std::ofstream&)> write;
};

// Runs varnolet-db with its output discarded; the peak resident size in KiB, or -1.
long peakKib(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = VARNOLET_DB;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[]) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path dir = base / ("varnolet-reader-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    constexpr long long kMb = 1'000'000;
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person\r\nTEL;TYPE=cell:+1 555 0100\r\nNOTE:" +
        std::string(200, 'n') + "\r\nEND:VCARD\r\n";
    const std::vector<Case> cases = {
        {"CSV, one small record (the fixed cost)", "import-csv", "small.csv", 10,
         [](std::ofstream& out) { out << "Name,Notes\r\nAnn,note\r\n"; }},
        {"CSV, one quoted field of 20 MB", "import-csv", "field.csv", 20 * kMb,
         [](std::ofstream& out) {
             out << "Name,Notes\r\n\"" << std::string(20 * kMb, 'x') << "\",y\r\n";
         }},
        {"CSV, a record of 20 MB of commas (refused)", "import-csv", "commas.csv", 20 * kMb,
         [](std::ofstream& out) {
             out << "Name,Notes\r\n" << std::string(20 * kMb, ',') << "\r\n";
         }},
        {"vCard, a 10 MB line of 5 million parameters", "import-vcard", "params.vcf", 10 * kMb,
         [](std::ofstream& out) {
             out << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN";
             for (int i = 0; i < 5'000'000; ++i) out << ";a";
             out << ":x\r\nEND:VCARD\r\n";
         }},
        {"vCard, 1 million cards", "import-vcard", "many.vcf", static_cast<long long>(card.size()),
         [&card](std::ofstream& out) {
             for (int i = 0; i < 1'000'000; ++i) out << card;
         }},
    };
    // Beyond the fixed cost, how many times its largest record a reader holds at most.
    std::printf("%-46s %10s %10s %10s %10s\n", "input", "file MB", "record MB", "peak MB",
                "extra/rec");
    double fixed = 0;
    for (const Case& c : cases) {
        const fs::path input = dir / c.fileName;
        {
            std::ofstream out(input, std::ios::binary);
            c.write(out);
        }
        const fs::path target = dir / "out.mdb";
        fs::remove(target);
        const long kib = peakKib({c.command, input.string(), target.string()});
        const double peak = static_cast<double>(kib) * 1024 / kMb;
        const double record = static_cast<double>(c.largestRecord) / kMb;
        if (&c == &cases.front()) fixed = peak;
        std::printf("%-46s %10.1f %10.3f %10.1f ", c.what,
                    static_cast<double>(fs::file_size(input)) / kMb, record, peak);
        if (record >= 1)
            std::printf("%10.1f\n", (peak - fixed) / record);
        else
            std::printf("%10s\n", "-");
        fs::remove(input);
        fs::remove(target);
    }
    fs::remove_all(dir);
    return 0;
}
