// SPDX-License-Identifier: MIT
#pragma once
// An output stream over a file descriptor that keeps the system's reason for a failed write
// (a full disk, a lost device), which std::ofstream forgets.
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace varnolet::tools {

class DescriptorBuffer : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd);
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    // The errno of the first failed write, 0 while none failed.
    [[nodiscard]] int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

  private:
    bool drain();

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

// Opens `file` for writing (it must exist, as a new file's temporary does) and writes through
// a DescriptorBuffer; close() flushes, syncs to disk and reports the cause of any failure.
class OutputFile {
  public:
    explicit OutputFile(const std::string& file);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }
    // Empty when everything reached the disk, else the system's reason.
    [[nodiscard]] std::string close();

  private:
    int fd_ = -1;
    int openError_ = 0;
    DescriptorBuffer buffer_;
    std::ostream stream_;
};

}  // namespace varnolet::tools
