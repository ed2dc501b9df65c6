// A swatch record's display colour and value text, and colours as hexadecimal strings.
#include "Vistrel.h"
#include "ZRCMColor.h"

#include <gtest/gtest.h>

using namespace vs;

namespace {

Dictionary swatch(std::initializer_list<std::pair<std::string const, Value>> entries) { return Dictionary(entries); }

}

TEST(SwatchColor, RGBIsDeviceRGBOver255)
{
    auto record = swatch({ { "mode", "RGB" }, { "red", 255 }, { "green", 128 }, { "blue", 0 } });
    auto color = ColorFromSwatchInfo(record);
    ASSERT_TRUE(color);
    EXPECT_EQ(color->colorSpaceName(), ColorSpaceName::DeviceRGB);
    EXPECT_FLOAT_EQ(color->redComponent(), 1.0f);
    EXPECT_NEAR(color->greenComponent(), 0.502f, 0.0005f);
    EXPECT_FLOAT_EQ(color->blueComponent(), 0.0f);
    EXPECT_EQ(color->alphaComponent(), 1.0f);
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(record), "R=255, G=128, B=0");

    auto noBlue = swatch({ { "mode", "RGB" }, { "red", 10 }, { "green", 20 } });
    EXPECT_FLOAT_EQ(ColorFromSwatchInfo(noBlue)->blueComponent(), 0.0f);
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(noBlue), "R=10, G=20, B=0");
}

TEST(SwatchColor, CMYKIsADeviceCMYKColourAndItsTextCutsFractions)
{
    auto record = swatch({ { "mode", "CMYK" }, { "cyan", 12.5f }, { "magenta", 0.0f }, { "yellow", 100.0f }, { "black", 0.0f } });
    auto color = ColorFromSwatchInfo(record);
    ASSERT_TRUE(color);
    EXPECT_EQ(color->colorSpaceName(), ColorSpaceName::DeviceCMYK);
    EXPECT_FLOAT_EQ(color->cyanComponent(), 0.125f);
    EXPECT_FLOAT_EQ(color->magentaComponent(), 0.0f);
    EXPECT_FLOAT_EQ(color->yellowComponent(), 1.0f);
    EXPECT_FLOAT_EQ(color->blackComponent(), 0.0f);
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(record), "C=12%, M=0%, Y=100%, K=0%");
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "CMYK" }, { "cyan", 99.9f }, { "black", 12.9f } })),
        "C=99%, M=0%, Y=0%, K=12%");
}

// Values as documents store them: single-precision noise around a whole number is that number, a real
// fraction is still cut toward zero.
TEST(SwatchColor, TextsShowWholeNumbersThroughSinglePrecisionNoise)
{
    struct {
        float value;
        int shown;
    } const values[] = { { 14.999998f, 15 }, { 89.999405f, 90 }, { 12.5f, 12 }, { 12.9f, 12 }, { -0.0000004f, 0 },
        { 10.000002f, 10 }, { 79.998795f, 80 }, { 4.998803f, 5 }, { 79.99f, 79 }, { 99.9f, 99 }, { 0.004f, 0 },
        { -20.9995f, -21 }, { -20.5f, -20 }, { -20.01f, -20 } };
    for (auto const& v : values) {
        SCOPED_TRACE(v.value);
        std::string n = std::to_string(v.shown);
        EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "CMYK" }, { "cyan", v.value }, { "magenta", v.value },
                      { "yellow", v.value }, { "black", v.value } })),
            "C=" + n + "%, M=" + n + "%, Y=" + n + "%, K=" + n + "%");
        EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "RGB" }, { "red", v.value }, { "green", 0 }, { "blue", v.value } })),
            "R=" + n + ", G=0, B=" + n);
        EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "GRAY" }, { "gray", v.value } })), "Gray=" + n);
        EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "LAB" }, { "L", v.value }, { "A", v.value }, { "B", -3 } })),
            "L=" + n + ", a=" + n + ", b=-3");
    }
    // The whole value of a document's "C=15 M=100 Y=90 K=10", as Illustrator stores it.
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "CMYK" }, { "cyan", 14.999998f }, { "magenta", 100.0f },
                  { "yellow", 90.0f }, { "black", 10.000002f } })),
        "C=15%, M=100%, Y=90%, K=10%");
    // Beyond the integers, values stay bounded as when they were cut.
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "GRAY" }, { "gray", 1e30f } })), "Gray=2147483647");
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch({ { "mode", "GRAY" }, { "gray", -1e30f } })), "Gray=-2147483648");
}

TEST(SwatchColor, GrayIsTheAmountOfBlack)
{
    struct {
        int gray;
        float white;
        char const* text;
    } const cases[] = { { 0, 1.0f, "Gray=0" }, { 255, 0.0f, "Gray=255" }, { 51, 0.8f, "Gray=51" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.gray);
        auto record = swatch({ { "mode", "GRAY" }, { "gray", c.gray } });
        auto color = ColorFromSwatchInfo(record);
        ASSERT_TRUE(color);
        EXPECT_EQ(color->colorSpaceName(), ColorSpaceName::DeviceWhite);
        EXPECT_FLOAT_EQ(color->whiteComponent(), c.white);
        EXPECT_EQ(ColorDescriptionFromSwatchInfo(record), c.text);
    }
}

TEST(SwatchColor, LabIsConvertedFromValuesOffsetBy127)
{
    auto record = swatch({ { "mode", "LAB" }, { "L", 50.7f }, { "A", -20 }, { "B", 30 } });
    auto color = ColorFromSwatchInfo(record);
    ASSERT_TRUE(color);
    auto expected = ZRCMColor::colorWithCalibratedL(0.507f, 107.0f / 255.0f, 157.0f / 255.0f, 1.0f).color();
    EXPECT_EQ(color->colorSpaceName(), ColorSpaceName::CalibratedRGB);
    EXPECT_FLOAT_EQ(color->redComponent(), expected.redComponent());
    EXPECT_FLOAT_EQ(color->greenComponent(), expected.greenComponent());
    EXPECT_FLOAT_EQ(color->blueComponent(), expected.blueComponent());
    // L* 50.7 a* -20 b* 30 is an olive green.
    EXPECT_GT(color->greenComponent(), color->redComponent());
    EXPECT_GT(color->redComponent(), color->blueComponent());
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(record), "L=50, a=-20, b=30");
}

TEST(SwatchColor, UnknownModesGiveNoColourAndNoText)
{
    Dictionary const records[] = { swatch({ { "mode", "rgb" }, { "red", 255 } }), swatch({ { "mode", "Cmyk" } }),
        swatch({ { "mode", "lab" } }), swatch({ { "mode", "HSB" } }), swatch({ { "red", 255 } }), swatch({ { "mode", 3 } }) };
    for (auto const& record : records) {
        EXPECT_FALSE(ColorFromSwatchInfo(record));
        EXPECT_EQ(ColorDescriptionFromSwatchInfo(record), "");
    }
}

TEST(SwatchColor, HexStringsRoundEachComponent)
{
    struct {
        Color color;
        char const* hex;
    } const cases[] = {
        { Color::calibratedRGB(1.0f, 0.5f, 0.0f, 1), "#FF8000" },
        { Color::calibratedRGB(10.0f / 255.0f, 0.001f, 1.0f, 1), "#0A00FF" },
        { Color::deviceWhite(0.5f, 1), "#808080" },
        { Color::calibratedRGB(0.0f, 0.0f, 0.0f, 0), "#000000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(HexStringFromColor(c.color), c.hex);
    }
    // Device CMYK is written as it shows on screen.
    auto paper = HexStringFromColor(Color::deviceCMYK(0, 0, 0, 0, 1));
    EXPECT_EQ(paper, "#FFFFFF");
}
