// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnolet::platform {
namespace {

std::error_code lastError() {
#ifdef _WIN32
    // The common failures in their portable form, whose messages read well everywhere.
    const DWORD code = GetLastError();
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
            return std::make_error_code(std::errc::permission_denied);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::make_error_code(std::errc::device_or_resource_busy);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::make_error_code(std::errc::no_space_on_device);
        case ERROR_WRITE_PROTECT:
            return std::make_error_code(std::errc::read_only_file_system);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::make_error_code(std::errc::file_exists);
        default:
            return {static_cast<int>(code), std::system_category()};
    }
#else
    return {errno, std::generic_category()};
#endif
}

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = kLetters[pick(generator)];
    return suffix;
}

#ifdef _WIN32
// The Windows calls take the path itself; the native form of a path is already UTF-16.
HANDLE openForAttributes(const std::filesystem::path& file, DWORD access) {
    return CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
#endif

}  // namespace

std::filesystem::path pathFromString(const std::string& name) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(name);
#endif
}

std::string pathToString(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
#ifdef _WIN32
    const HANDLE handle = openForAttributes(pathFromString(path), FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
#endif
}

std::filesystem::path createUniqueFile(const std::filesystem::path& directory,
                                       const std::string& stem, NewFileAccess access) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path file = directory / pathFromString(stem + randomSuffix());
#ifdef _WIN32
        // CREATE_NEW fails rather than open a file that is already there.
        (void)access;
        const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return file;
        }
        const std::error_code error = lastError();
        if (error != std::errc::file_exists) throw std::system_error(error);
#else
        // O_EXCL fails rather than open a file that is already there; the umask takes its
        // part of either mode.
        const mode_t mode = access == NewFileAccess::OwnerOnly ? 0600 : 0666;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            return file;
        }
        if (errno != EEXIST) throw std::system_error(lastError());
#endif
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists));
}

std::error_code flushToDisk(const std::filesystem::path& file) {
#ifdef _WIN32
    const HANDLE handle = openForAttributes(file, GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE) return lastError();
    std::error_code error;
    if (!FlushFileBuffers(handle)) error = lastError();
    CloseHandle(handle);
    return error;
#else
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    std::error_code error;
    if (::fsync(fd) != 0) error = lastError();
    ::close(fd);
    return error;
#endif
}

std::error_code renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    std::error_code ignored;
    if (std::filesystem::symlink_status(to, ignored).type() !=
        std::filesystem::file_type::not_found)
        return std::make_error_code(std::errc::file_exists);
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, atomically.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    return lastError();
#else
    // link() fails when the target exists, so a file that appeared meanwhile is kept.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST) return std::make_error_code(std::errc::file_exists);
    // File systems without hard links: the check above, then rename.
    if (std::filesystem::symlink_status(to, ignored).type() !=
        std::filesystem::file_type::not_found)
        return std::make_error_code(std::errc::file_exists);
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
#endif
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
#ifdef _WIN32
        const auto written =
            _write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30U)));
#else
        const auto written = ::write(fd, bytes, size);
#endif
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

long long readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
#ifdef _WIN32
        const auto got = _read(
            fd, bytes + done, static_cast<unsigned>(std::min<std::size_t>(size - done, 1U << 30U)));
#else
        const auto got = ::read(fd, bytes + done, size - done);
#endif
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

int openForWriting(const std::string& file) {
#ifdef _WIN32
    return _wopen(pathFromString(file).c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
#else
    return ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
#endif
}

int syncAndClose(int fd) {
#ifdef _WIN32
    const int synced = _commit(fd);
    const int saved = errno;
    const int closed = _close(fd);
#else
    const int synced = fsync(fd);
    const int saved = errno;
    const int closed = ::close(fd);
#endif
    if (synced != 0) return saved;
    return closed != 0 ? errno : 0;
}

int readingError(const std::filesystem::path& file) {
#ifdef _WIN32
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) return errno;
    _close(fd);
#else
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
#endif
    return 0;
}

}  // namespace varnolet::platform
