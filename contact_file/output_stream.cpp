// SPDX-License-Identifier: MIT
#include "contact_file/output_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace varnolet::tools {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;

}  // namespace

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
    buffer_.resize(kBufferBytes);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::~DescriptorBuffer() { drain(); }

bool DescriptorBuffer::drain() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (size == 0 || error_ != 0) return error_ == 0;
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (!platform::writeAll(fd_, buffer_.data(), size)) {
        error_ = errno;
        return false;
    }
    return true;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size) {
    std::streamsize done = 0;
    while (done < size) {
        if (pptr() == epptr() && !drain()) return done;
        const auto room = static_cast<std::streamsize>(epptr() - pptr());
        const std::streamsize part = std::min(room, size - done);
        std::memcpy(pptr(), data + done, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

OutputFile::OutputFile(const std::string& file)
    : fd_(platform::openForWriting(file)),
      openError_(fd_ < 0 ? errno : 0),
      buffer_(fd_),
      stream_(&buffer_) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) (void)close();
}

std::string OutputFile::close() {
    if (openError_ != 0) return std::strerror(openError_);
    stream_.flush();
    const int fd = fd_;
    fd_ = -1;
    if (buffer_.error() != 0) {
        platform::syncAndClose(fd);
        return std::strerror(buffer_.error());
    }
    if (fd < 0) return {};
    const int error = platform::syncAndClose(fd);
    return error != 0 ? std::strerror(error) : std::string();
}

}  // namespace varnolet::tools
