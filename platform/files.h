// SPDX-License-Identifier: MIT
#pragma once
// The few file operations whose system calls differ between Linux and Windows, each one
// function with both forms. Narrow strings hold file names in the system's own encoding:
// bytes on Linux, UTF-8 on Windows (the programs declare UTF-8 as their code page).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace varnolet::platform {

// A file name held in a narrow string, as a path, and back. On Windows the standard library
// would read such a string in the "C" locale's code page, which garbles non-ASCII names.
std::filesystem::path pathFromString(const std::string& name);
std::string pathToString(const std::filesystem::path& path);

// What tells one file from another on its volume: device and inode, or volume serial
// number and file index. nullopt when the file cannot be looked at.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Who may read and write a new file: everyone the user's umask lets, or only its owner
// (mode 0600 on POSIX; Windows gives a new file the folder's access rules either way).
enum class NewFileAccess { Usual, OwnerOnly };

// Creates a new empty file with a unique name of the form `stem` + random characters in
// `directory`, never opening an existing one. Returns its path; throws std::system_error.
std::filesystem::path createUniqueFile(const std::filesystem::path& directory,
                                       const std::string& stem,
                                       NewFileAccess access = NewFileAccess::Usual);

// Writes the file's data through to the disk. Returns the system's error, if any.
std::error_code flushToDisk(const std::filesystem::path& file);

// Gives `from` the name `to`, unless something already carries that name, which is never
// replaced: then returns std::errc::file_exists. Other failures return the system's error.
std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes all of `size` bytes to `fd`; false with errno set on failure.
bool writeAll(int fd, const void* data, std::size_t size);
// Reads exactly `size` bytes unless end of file comes first; returns how many were read, or
// -1 with errno set on failure.
long long readAll(int fd, void* data, std::size_t size);

// Opens an existing file for writing, emptied; returns its descriptor, or -1 with errno set.
int openForWriting(const std::string& file);
// Writes the descriptor's file through to the disk and closes it; returns 0, or the errno of
// the first failure.
int syncAndClose(int fd);
// 0 when `file` can be opened for reading, otherwise the errno of the failure.
int readingError(const std::filesystem::path& file);

}  // namespace varnolet::platform
