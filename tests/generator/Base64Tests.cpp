// The lenient Base64 decoder.
#include "NSData-Base64Extensions.h"
#include "NSImage-AIPreviewExtensions.h"

#include <gtest/gtest.h>

#include <string>

TEST(Base64, DecodesLenientlyAsDocumentsNeed)
{
    struct Case {
        std::string text;
        std::string bytes;
    } const cases[] = {
        { "QUJD", "ABC" },
        { "QUI=", "AB" },
        { "QQ==", "A" },
        { "QU\r\nJD", "ABC" },
        { " Q U J D ", "ABC" },
        { "Q-U_J.D", "ABC" },
        // An incomplete last group without "=" is dropped.
        { "QUJDRA", "ABC" },
        { "QUJDR", "ABC" },
        { "QUJDREU", "ABC" },
        // The first "=" ends the text.
        { "QUJD=QUJD", "ABC" },
        { "=QUJD", "" },
        { "QUI=D", "AB" },
        // A lone character before "=" gives its six bits in one byte.
        { "QUJDR=", "ABC\x44" },
        { "+/+/", "\xFB\xFF\xBF" },
        { "AAAA", std::string(3, '\0') },
        { "", "" },
        { "\r\n\t ", "" },
        // One character outside ASCII anywhere: no bytes at all.
        { "QUJD\xC3\xA9", "" },
        { "\x80QUJD", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dataWithBase64String(&c.text), c.bytes);
    }
}

TEST(Base64, NullTextGivesNoBytes)
{
    EXPECT_EQ(dataWithBase64String(nullptr), "");
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += char(byte);
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t index = 0; index + 2 < bytes.size(); index += 3) {
        unsigned value = (unsigned char)bytes[index] << 16 | (unsigned char)bytes[index + 1] << 8 | (unsigned char)bytes[index + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(value >> shift) & 63];
        if (index % 57 == 54)
            text += "\r\n";
    }
    // 256 = 85 * 3 + 1: the last byte goes in a padded group.
    unsigned last = (unsigned char)bytes.back();
    text += alphabet[last >> 2];
    text += alphabet[(last & 3) << 4];
    text += "==";
    EXPECT_EQ(dataWithBase64String(&text), bytes);
}

TEST(Base64, ImageFromTextNeedsDecodableImageBytes)
{
    std::string empty;
    EXPECT_EQ(imageWithBase64String(nullptr), nullptr);
    EXPECT_EQ(imageWithBase64String(&empty), nullptr);
    std::string notAnImage = "QUJD";
    EXPECT_EQ(imageWithBase64String(&notAnImage), nullptr);
}
