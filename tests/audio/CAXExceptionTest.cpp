// The engine's error convention: status texts, the exception record and its log line.
#include "audio/CAXException.h"
#include "audio/CAStreamBasicDescription.h"

#include <gtest/gtest.h>

#include <string>

// Status codes with magnitude below 200000 print in decimal. Four printable ASCII bytes print
// quoted. Anything else prints as the hex of its 32-bit pattern, so a NUL, a control byte or 0x7f
// in any position forces hex.
TEST(FormatStatus, ShowsQuotedCodesSmallNumbersAndHexPatterns) {
    struct Case {
        OSStatus status;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-50, "-50"},
        {199999, "199999"},
        {-199999, "-199999"},
        {200000, "0x30d40"},
        {-200000, "0xfffcf2c0"},
        {static_cast<OSStatus>(0x61626364), "'abcd'"},
        {static_cast<OSStatus>(0x20202020), "'    '"},
        {static_cast<OSStatus>(0x7e7e7e7e), "'~~~~'"},
        {static_cast<OSStatus>(0x61626300), "0x61626300"},
        {static_cast<OSStatus>(0x1f616263), "0x1f616263"},
        {static_cast<OSStatus>(0x7f616263), "0x7f616263"},
        {fourCC("fmt?"), "'fmt?'"},
        {-2147483647 - 1, "0x80000000"},
    };
    for (const Case& c : cases) {
        // Sixteen bytes hold the longest form, "0xfffcf2c0" (10 characters), plus its terminator.
        char buffer[16];
        EXPECT_STREQ(formatStatus(buffer, c.status), c.text) << c.status;
    }
}

TEST(CAXException, KeepsTheStatusAndAtMost255CharactersOfTheOperation) {
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    // The operation text is cut to 255 characters. Each case ends in 'y', so the 256-character
    // case shows that exactly the last character was dropped.
    for (Case c : {Case{0, 0}, Case{10, 10}, Case{255, 255}, Case{256, 255}, Case{1000, 255}}) {
        std::string op(c.length, 'x');
        if (c.length > 0)
            op.back() = 'y';
        CAXException e(op.c_str(), -50);
        EXPECT_EQ(std::string(e.operation), op.substr(0, c.kept));
        EXPECT_EQ(e.status, -50);
    }
    // A null operation is stored as an empty string.
    CAXException none(nullptr, 7);
    EXPECT_STREQ(none.operation, "");
    EXPECT_EQ(none.status, 7);
}

TEST(CAXException, ThrowIfFailedThrowsOnlyForNonZeroAndTheLogLineNamesBoth) {
    EXPECT_NO_THROW(throwIfFailed(0, "never"));
    try {
        throwIfFailed(fourCC("wht?"), "couldn't get queue's format");
        FAIL() << "no exception";
    } catch (const CAXException& e) {
        EXPECT_STREQ(e.operation, "couldn't get queue's format");
        EXPECT_EQ(e.status, fourCC("wht?"));
        // The log line has the form "Error: <operation> (<formatted status>)", written to stderr.
        testing::internal::CaptureStderr();
        logCAXException(e);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: couldn't get queue's format ('wht?')\n");
    }
}

TEST(CAStreamBasicDescription, IsTheZeroFilled40ByteRecord) {
    CAStreamBasicDescription d;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&d);
    // A default-constructed description is zero in every byte, padding included.
    for (std::size_t i = 0; i < sizeof d; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    AudioStreamBasicDescription raw{44100, kAudioFormatLinearPCM, 12, 2, 1, 2, 1, 16, 0};
    CAStreamBasicDescription copy = raw;
    // Forty bytes is the whole record: one 8-byte rate plus eight 4-byte fields.
    EXPECT_EQ(std::memcmp(&copy, &raw, 40), 0);
}
