// SPDX-License-Identifier: MIT
// Encodings through iconv.
#include <iconv.h>

#include <cerrno>

#include "formats/decoder.h"

namespace varnolet::tools {
namespace {

class IconvDecoder final : public Decoder {
  public:
    explicit IconvDecoder(iconv_t handle) : handle_(handle) {}
    ~IconvDecoder() override { iconv_close(handle_); }
    IconvDecoder(const IconvDecoder&) = delete;
    IconvDecoder& operator=(const IconvDecoder&) = delete;

    Step convert(std::string_view in, char* out, std::size_t room) override;

  private:
    iconv_t handle_;
};

}  // namespace

std::unique_ptr<Decoder> Decoder::open(const std::string& encoding) {
    const iconv_t handle = iconv_open("UTF-8", encoding.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
        return nullptr;
    return std::make_unique<IconvDecoder>(handle);
}

IconvDecoder::Step IconvDecoder::convert(std::string_view in, char* out, std::size_t room) {
    // iconv takes a non-const input pointer but does not write through it.
    auto* from = const_cast<char*>(in.data());  // NOLINT
    std::size_t fromLeft = in.size();
    char* to = out;
    std::size_t toLeft = room;
    const std::size_t result = iconv(handle_, &from, &fromLeft, &to, &toLeft);
    const int error = errno;
    Step step{static_cast<std::size_t>(from - in.data()), static_cast<std::size_t>(to - out),
              false};
    // E2BIG: the output is full; EINVAL: a character cut off at the end.
    if (result == static_cast<std::size_t>(-1) && error == EILSEQ) step.invalid = true;
    return step;
}

}  // namespace varnolet::tools
