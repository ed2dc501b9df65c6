// Managed colour: spaces, accessors and their rounding, conversion, and the profile and world caches.
#include "ZRCMColor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vs;

TEST(ZRCMColor, SignaturesOfTheSpaces)
{
    struct {
        ZRCMColorSpace space;
        OSType signature;
    } const cases[] = { { 0, 0x52474220 }, { 1, 0x434D594B }, { 2, 0x47524159 }, { 3, 0x4C616220 }, { 4, 0x58595A20 },
        { -1, 0x52474220 }, { 5, 0x52474220 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.space);
        EXPECT_EQ(ZRCMOSTypeFromZRCMColorSpace(c.space), c.signature);
    }
}

TEST(ZRCMColor, IntegerAccessorsRoundHalvesAwayFromZero)
{
    auto rgb = ZRCMColor::colorWithCalibratedRed(0.5f, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(rgb.redComponentAsInt(), 128);
    EXPECT_EQ(rgb.greenComponentAsInt(), 255);
    EXPECT_EQ(rgb.blueComponentAsInt(), 0);
    EXPECT_EQ(rgb.alphaComponentAsInt(), 50);

    auto hsb = ZRCMColor::colorWithCalibratedHue(1.0f, 0.125f, 0.625f, 1.0f);
    EXPECT_EQ(hsb.hueComponentAsInt(), 360);
    EXPECT_EQ(hsb.saturationComponentAsInt(), 13);
    EXPECT_EQ(hsb.brightnessComponentAsInt(), 63);
    EXPECT_EQ(hsb.colorSpace(), ZRCMRGBColorSpace);

    auto cmyk = ZRCMColor::colorWithDeviceCyan(0.125f, 0.375f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(cmyk.cyanComponentAsInt(), 13);
    EXPECT_EQ(cmyk.magentaComponentAsInt(), 38);
    EXPECT_EQ(cmyk.yellowComponentAsInt(), 100);
    EXPECT_EQ(cmyk.blackComponentAsInt(), 0);

    EXPECT_EQ(ZRCMColor::colorWithCalibratedWhite(0.5f, 1.0f).whiteComponentAsInt(), 128);

    struct {
        float value;
        int expected;
    } const labCases[] = { { 0.0f, -128 }, { 0.5f, 0 }, { 1.0f, 127 }, { 107.0f / 255.0f, -21 } };
    for (auto const& c : labCases) {
        SCOPED_TRACE(c.value);
        auto lab = ZRCMColor::colorWithCalibratedL(0.625f, c.value, c.value, 1.0f);
        EXPECT_EQ(lab.aComponentAsInt(), c.expected);
        EXPECT_EQ(lab.bComponentAsInt(), c.expected);
        EXPECT_EQ(lab.lComponentAsInt(), 63);
    }
}

TEST(ZRCMColor, OnlyTheLabInitializerHoldsLabValues)
{
    ZRCMColor const made[] = { ZRCMColor::colorWithCalibratedRed(0.2f, 0.4f, 0.6f, 1), ZRCMColor::colorWithCalibratedHue(0.3f, 1, 1, 1),
        ZRCMColor::colorWithDeviceCyan(1, 0, 0, 0, 1), ZRCMColor::colorWithCalibratedWhite(0.3f, 1) };
    ZRCMColorSpace const spaces[] = { 0, 0, 1, 2 };
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(made[index].colorSpace(), spaces[index]);
        EXPECT_EQ(made[index].lComponent(), 0.0f);
        EXPECT_EQ(made[index].aComponent(), 0.0f);
        EXPECT_EQ(made[index].bComponent(), 0.0f);
    }
    auto lab = ZRCMColor::colorWithCalibratedL(0.25f, 0.5f, 0.75f, 0.5f);
    EXPECT_EQ(lab.colorSpace(), ZRCMLabColorSpace);
    EXPECT_EQ(lab.lComponent(), 0.25f);
    EXPECT_EQ(lab.aComponent(), 0.5f);
    EXPECT_EQ(lab.bComponent(), 0.75f);
    EXPECT_EQ(lab.alphaComponent(), 1.0f);
    EXPECT_EQ(lab.color().colorSpaceName(), ColorSpaceName::CalibratedRGB);

    // Changing the space label touches neither the colour nor the L*a*b* values.
    lab.setColorSpace(ZRCMGrayColorSpace);
    EXPECT_EQ(lab.colorSpace(), ZRCMGrayColorSpace);
    EXPECT_EQ(lab.aComponent(), 0.5f);
    EXPECT_EQ(lab.color().colorSpaceName(), ColorSpaceName::CalibratedRGB);
}

TEST(ZRCMColor, ConversionsAreOpaqueAndInTheDestinationsKind)
{
    ZRCMColor const sources[] = { ZRCMColor::colorWithCalibratedRed(0.9f, 0.3f, 0.1f, 0.5f),
        ZRCMColor::colorWithDeviceCyan(0.1f, 0.6f, 0.2f, 0.1f, 0.5f), ZRCMColor::colorWithCalibratedWhite(0.4f, 0.5f),
        ZRCMColor::colorWithCalibratedL(0.6f, 0.55f, 0.45f, 0.5f) };
    struct {
        ZRCMColorSpace space;
        ColorSpaceName kind;
    } const destinations[] = { { 0, ColorSpaceName::CalibratedRGB }, { 1, ColorSpaceName::DeviceCMYK },
        { 2, ColorSpaceName::CalibratedWhite }, { 3, ColorSpaceName::CalibratedRGB } };
    for (auto const& source : sources) {
        for (auto const& destination : destinations) {
            SCOPED_TRACE(testing::Message() << source.colorSpace() << " to " << destination.space);
            auto converted = source.colorConvertedToColorSpace(destination.space);
            ASSERT_TRUE(converted);
            EXPECT_EQ(converted->colorSpace(), destination.space);
            EXPECT_EQ(converted->color().colorSpaceName(), destination.kind);
            EXPECT_EQ(converted->alphaComponent(), 1.0f);
        }
    }
}

TEST(ZRCMColor, LabSurvivesARoundTripThroughRGB)
{
    // In-gamut colours: L* 50.7 a* -21 b* 29, a light blue, a dark red.
    float const cases[][3] = { { 0.507f, 107.0f / 255.0f, 157.0f / 255.0f }, { 0.8f, 120.0f / 255.0f, 100.0f / 255.0f },
        { 0.3f, 165.0f / 255.0f, 150.0f / 255.0f } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c[0]);
        auto lab = ZRCMColor::colorWithCalibratedL(c[0], c[1], c[2], 1);
        auto rgb = ZRCMColor::colorWithColor(lab.color());
        auto back = rgb.colorConvertedToColorSpace(ZRCMLabColorSpace);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->lComponentAsInt(), lab.lComponentAsInt(), 1);
        EXPECT_NEAR(back->aComponentAsInt(), lab.aComponentAsInt(), 1);
        EXPECT_NEAR(back->bComponentAsInt(), lab.bComponentAsInt(), 1);
    }
    // The L*a*b* white point is white on screen (0.5 is a* and b* 0 less half a 16-bit step).
    auto white = ZRCMColor::colorWithCalibratedL(1.0f, 0.5f, 0.5f, 1);
    EXPECT_EQ(white.redComponentAsInt(), 255);
    EXPECT_EQ(white.greenComponentAsInt(), 255);
    EXPECT_EQ(white.blueComponentAsInt(), 255);
}

TEST(ZRCMColor, XYZHasAWorldButNoColour)
{
    ZRCMColor::invalidateDefaultCMWorlds();
    auto red = ZRCMColor::colorWithCalibratedRed(1, 0, 0, 1);
    EXPECT_FALSE(red.colorConvertedToColorSpace(ZRCMXYZColorSpace));
    auto cached = ZRCMColor::defaultCMWorldForSourceColorSpace(ZRCMRGBColorSpace, ZRCMXYZColorSpace);
    ASSERT_TRUE(cached);
    auto before = CMWorldsCreatedCount();
    EXPECT_EQ(ZRCMColor::defaultCMWorldForSourceColorSpace(ZRCMRGBColorSpace, ZRCMXYZColorSpace), cached);
    EXPECT_EQ(CMWorldsCreatedCount(), before);

    // Spaces outside the five have no profile, no world and no conversion.
    EXPECT_FALSE(ZRCMColor::defaultCMProfileForColorSpace(5));
    EXPECT_FALSE(ZRCMColor::defaultCMProfileForColorSpace(-1));
    EXPECT_FALSE(ZRCMColor::defaultCMWorldForSourceColorSpace(0, 5));
    EXPECT_FALSE(red.colorConvertedToColorSpace(7));
    auto relabelled = red;
    relabelled.setColorSpace(ZRCMXYZColorSpace);
    EXPECT_FALSE(relabelled.colorConvertedToColorSpace(ZRCMRGBColorSpace));
}

TEST(ZRCMColor, ProfilesAndWorldsAreMadeOncePerSpaceAndPair)
{
    ZRCMColor::invalidateDefaultCMProfiles();
    ZRCMColor::invalidateDefaultCMWorlds();
    auto cmyk = ZRCMColor::colorWithDeviceCyan(0.2f, 0.4f, 0, 0, 1);
    auto profiles = CMProfilesOpenedCount();
    auto worlds = CMWorldsCreatedCount();
    ASSERT_TRUE(cmyk.colorConvertedToColorSpace(ZRCMLabColorSpace));
    EXPECT_EQ(CMWorldsCreatedCount(), worlds + 2); // CMYK to L*a*b*, and L*a*b* to RGB for the result
    EXPECT_EQ(CMProfilesOpenedCount(), profiles + 3);

    profiles = CMProfilesOpenedCount();
    worlds = CMWorldsCreatedCount();
    ASSERT_TRUE(cmyk.colorConvertedToColorSpace(ZRCMLabColorSpace));
    EXPECT_EQ(CMWorldsCreatedCount(), worlds);
    EXPECT_EQ(CMProfilesOpenedCount(), profiles);

    // Disposing of the worlds keeps the profiles; the next conversion makes its world again.
    ZRCMColor::invalidateDefaultCMWorlds();
    ASSERT_TRUE(cmyk.colorConvertedToColorSpace(ZRCMRGBColorSpace));
    EXPECT_EQ(CMWorldsCreatedCount(), worlds + 1);
    EXPECT_EQ(CMProfilesOpenedCount(), profiles);

    // Forgetting the profiles keeps the worlds.
    ZRCMColor::invalidateDefaultCMProfiles();
    ASSERT_TRUE(cmyk.colorConvertedToColorSpace(ZRCMRGBColorSpace));
    EXPECT_EQ(CMWorldsCreatedCount(), worlds + 1);
    EXPECT_EQ(CMProfilesOpenedCount(), profiles);
}

TEST(ZRCMColor, ThreadsRacingForOneWorldMakeItOnce)
{
    ZRCMColor::invalidateDefaultCMWorlds();
    auto worlds = CMWorldsCreatedCount();
    std::vector<std::thread> threads;
    std::vector<int> results(8, -1);
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&results, thread] {
            auto lab = ZRCMColor::colorWithCalibratedL(0.507f, 107.0f / 255.0f, 157.0f / 255.0f, 1);
            results[thread] = lab.redComponentAsInt() * 65536 + lab.greenComponentAsInt() * 256 + lab.blueComponentAsInt();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(CMWorldsCreatedCount(), worlds + 1);
    for (int result : results)
        EXPECT_EQ(result, results[0]);
}
