// SPDX-License-Identifier: MIT
#pragma once
// Child processes for tests, started without a shell, with both the POSIX and the Windows
// form behind one interface.
#include <filesystem>
#include <string>
#include <vector>

namespace varnolet::testing {

// Where a child's standard streams come from and go to; empty paths keep the test's own.
struct ChildStreams {
    std::filesystem::path in;
    std::filesystem::path out;
    std::filesystem::path err;
};

// A started program; the destructor kills it if it still runs.
class ChildProcess {
  public:
    // Starts `program` with `arguments` in `directory`. Throws std::runtime_error.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& directory, const ChildStreams& streams = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The system's number for the process.
    [[nodiscard]] unsigned long id() const;
    [[nodiscard]] bool running();
    // Waits for the end; the exit status, or -1 when the child did not exit by itself.
    int wait();
    // Ends the child at once, as a crash or a power cut would, and waits for it.
    void kill();

  private:
#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
    bool ended_ = false;
    int status_ = -1;
};

#ifndef _WIN32
// Starts a program and hands its process id to the caller, who waits for it; for tests that
// end the child with a signal and read how it ended. Throws std::runtime_error.
int startPosixChild(const std::string& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, const ChildStreams& streams);
#endif

// A pipe a started program reads as its standard input (`path()` as ChildStreams::in),
// written by the test: a FIFO on POSIX, a named pipe on Windows. Made before the program
// starts; the program reads end of file once the test closes it.
class InputPipe {
  public:
    // POSIX: the FIFO is made in `directory`; Windows names pipes in a space of their own.
    explicit InputPipe(const std::filesystem::path& directory);
    ~InputPipe();
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Writes all of `text`, waiting for the program to read it where the pipe is full.
    // Throws std::runtime_error.
    void write(const std::string& text);
    // Ends the input, once the program has read everything written.
    void close();

  private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* pipe_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Runs a program to its end; its exit status, or -1 when it could not start or was killed.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory, const ChildStreams& streams);

}  // namespace varnolet::testing
