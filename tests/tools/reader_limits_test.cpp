// SPDX-License-Identifier: MIT
// The readers refuse a value as soon as it passes the length a contact file holds in one value:
// fed a value without end, each stops within a read-ahead of the limit, so that what it holds
// stays near the limit's size.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "formats/csv.h"
#include "formats/vcard.h"

namespace varnolet::testing {
namespace {

using tools::ToolError;

// An input of `head`, then `filler` for ever; counts what was read.
class EndlessInput : public std::streambuf {
  public:
    EndlessInput(std::string head, char filler) : head_(std::move(head)), filler_(filler) {
        block_.assign(4096, filler_);
        setg(head_.data(), head_.data(), head_.data() + head_.size());
    }
    [[nodiscard]] std::size_t consumed() const { return before_ + (gptr() - eback()); }

  protected:
    int_type underflow() override {
        before_ += static_cast<std::size_t>(egptr() - eback());
        setg(block_.data(), block_.data(), block_.data() + block_.size());
        return traits_type::to_int_type(*gptr());
    }

  private:
    std::string head_;
    char filler_;
    std::string block_;
    std::size_t before_ = 0;
};

constexpr std::size_t kLimit = std::size_t{1} << 20;
// The readers read ahead in blocks of 64 KiB; a few blocks past the limit is all they may take.
constexpr std::size_t kMostRead = kLimit + (std::size_t{1} << 18);

TEST(ReaderLimitsTest, ACsvValueIsRefusedAsSoonAsItPassesTheLimit) {
    for (const char* head : {"Name,Notes\r\nAnn,", "Name,Notes\r\nAnn,\"", "Name,Other\r\nAnn,"}) {
        SCOPED_TRACE(head);
        EndlessInput buffer(head, 'x');
        std::istream in(&buffer);
        std::ostringstream warnings;
        tools::ImportCounts counts;
        tools::CsvReadOptions options;
        options.valueLimit = kLimit;
        try {
            tools::readCsv(
                in, "in.csv", options, [](const tools::ContactRow&) {}, warnings, counts);
            FAIL() << "an endless value was taken";
        } catch (const ToolError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("record 2 (line 2): a value is longer than "
                                "the 1048576 bytes"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_LT(buffer.consumed(), kMostRead);
    }
}

TEST(ReaderLimitsTest, ACardsValueIsRefusedAsSoonAsItPassesTheLimit) {
    for (const char* head :
         {"BEGIN:VCARD\r\nVERSION:4.0\r\nNOTE:", "BEGIN:VCARD\r\nVERSION:4.0\r\nNOTE;X-A=",
          "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:=\r\n"}) {
        SCOPED_TRACE(head);
        // The quoted-printable value goes on over soft breaks for ever.
        const bool softBreaks = std::string(head).ends_with("=\r\n");
        EndlessInput buffer(head, softBreaks ? '=' : 'x');
        std::istream in(&buffer);
        std::ostringstream warnings;
        tools::ImportCounts counts;
        tools::VcardReadOptions options;
        options.valueLimit = kLimit;
        try {
            tools::readVcards(
                in, "in.vcf", options, [](const tools::ContactRow&) {}, warnings, counts);
            FAIL() << "an endless value was taken";
        } catch (const ToolError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("card 1 (line 1): line 3 is longer than "
                                "the 1048576 bytes"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_LT(buffer.consumed(), kMostRead);
    }
}

// Many values that each fit may still make a Notes longer than the limit.
TEST(ReaderLimitsTest, NotesThatWouldPassTheLimitAreRefused) {
    std::string csv = "Name";
    for (int i = 0; i < 5; ++i) csv += ",Extra " + std::to_string(i);
    csv += "\r\nAnn";
    for (int i = 0; i < 5; ++i) csv += "," + std::string(kLimit / 4, 'x');
    csv += "\r\n";
    std::istringstream in(csv);
    std::ostringstream warnings;
    tools::ImportCounts counts;
    tools::CsvReadOptions options;
    options.valueLimit = kLimit;
    try {
        tools::readCsv(
            in, "in.csv", options, [](const tools::ContactRow&) {}, warnings, counts);
        FAIL() << "Notes beyond the limit were taken";
    } catch (const ToolError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("record 2 (line 2): the Notes would be longer "
                            "than the 1048576 bytes"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace varnolet::testing
