// Colour management over LittleCMS: default profiles, worlds, matching of 16-bit records, disposal,
// and device CMYK drawn through the CMYK world.
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace vs;

namespace {

char const* const ghostscriptCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

CMProfileRef defaultProfile(OSType space)
{
    CMProfileRef profile;
    EXPECT_EQ(CMGetDefaultProfileBySpace(space, &profile), noErr);
    return profile;
}

CMWorldRef world(OSType source, OSType destination)
{
    CMWorldRef made;
    EXPECT_EQ(NCWNewColorWorld(&made, defaultProfile(source), defaultProfile(destination)), noErr);
    return made;
}

CMColor matched(CMWorldRef const& through, CMColor color)
{
    EXPECT_EQ(CWMatchColors(through, &color, 1), noErr);
    return color;
}

void expectNear(CMColor const& actual, CMColor const& expected, int tolerance)
{
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_NEAR(actual[index], expected[index], tolerance);
    }
}

}

TEST(ColorSync, EveryDefaultSignatureHasAProfileOfItsSpace)
{
    for (OSType space : { cmRGBData, cmCMYKData, cmGrayData, cmLabData, cmXYZData }) {
        SCOPED_TRACE(space);
        auto profile = defaultProfile(space);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->dataColorSpace(), space);
    }
    CMProfileRef untouched = defaultProfile(cmRGBData);
    CMProfileRef kept = untouched;
    EXPECT_EQ(CMGetDefaultProfileBySpace(0x48535620 /* 'HSV ' */, &untouched), cmProfileNotFound);
    EXPECT_EQ(untouched, kept);
}

TEST(ColorSync, CMYKProfileIsGhostscriptsWhenInstalledAndCanBeChosen)
{
    auto profile = defaultProfile(cmCMYKData);
    ASSERT_TRUE(profile);
    if (std::filesystem::exists(ghostscriptCMYK))
        EXPECT_EQ(profile->origin(), ghostscriptCMYK);
    else
        EXPECT_EQ(profile->origin(), "built-in");

    // A file that is not a CMYK profile is passed over.
    setenv("VISTREL_CMYK_PROFILE", "/usr/share/color/icc/ghostscript/srgb.icc", 1);
    auto fallback = defaultProfile(cmCMYKData);
    unsetenv("VISTREL_CMYK_PROFILE");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->dataColorSpace(), cmCMYKData);
    EXPECT_NE(fallback->origin(), "/usr/share/color/icc/ghostscript/srgb.icc");

    char const* const chosen = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
    if (std::filesystem::exists(chosen)) {
        setenv("VISTREL_CMYK_PROFILE", chosen, 1);
        auto picked = defaultProfile(cmCMYKData);
        unsetenv("VISTREL_CMYK_PROFILE");
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->origin(), chosen);
    }
}

TEST(ColorSync, RecordsMatchInTheirSpacesEncodings)
{
    struct Case {
        char const* name;
        OSType source;
        OSType destination;
        CMColor input;
        CMColor expected;
        int tolerance;
    } const cases[] = {
        // L* 100 and a* = b* = 0 (word 32768) is the white point.
        { "white to Lab", cmRGBData, cmLabData, { 65535, 65535, 65535, 7 }, { 65535, 32768, 32768, 0 }, 40 },
        { "black to Lab", cmRGBData, cmLabData, { 0, 0, 0, 0 }, { 0, 32768, 32768, 0 }, 40 },
        { "Lab white to RGB", cmLabData, cmRGBData, { 65535, 32768, 32768, 0 }, { 65535, 65535, 65535, 0 }, 40 },
        // sRGB red is L* 54.3, a* 80.8, b* 69.9 (D50).
        { "red to Lab", cmRGBData, cmLabData, { 65535, 0, 0, 0 }, { 35573, 53453, 50662, 0 }, 300 },
        { "Lab L* 50 to grey", cmLabData, cmGrayData, { 32768, 32768, 32768, 0 }, { 30460, 0, 0, 0 }, 400 },
        { "grey white to RGB", cmGrayData, cmRGBData, { 65535, 0, 0, 0 }, { 65535, 65535, 65535, 0 }, 40 },
        { "paper white to RGB", cmCMYKData, cmRGBData, { 0, 0, 0, 0 }, { 65535, 65535, 65535, 0 }, 60 },
        // D50 white is X 0.9642, Y 1.0, Z 0.8249 in 1.15 fixed point.
        { "white to XYZ", cmRGBData, cmXYZData, { 65535, 65535, 65535, 0 }, { 31595, 32768, 27030, 0 }, 60 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(matched(world(c.source, c.destination), c.input), c.expected, c.tolerance);
    }
}

TEST(ColorSync, CMYKInksDarkenTheirComplements)
{
    auto toRGB = world(cmCMYKData, cmRGBData);
    CMColor cyan = matched(toRGB, { 65535, 0, 0, 0 });
    EXPECT_LT(cyan[0], 20000);
    EXPECT_GT(cyan[2], 50000);
    CMColor yellow = matched(toRGB, { 0, 0, 65535, 0 });
    EXPECT_GT(yellow[0], 60000);
    EXPECT_LT(yellow[2], 10000);
    CMColor rich = matched(toRGB, { 65535, 65535, 65535, 65535 });
    EXPECT_LT(rich[0] + rich[1] + rich[2], 3000);
}

TEST(ColorSync, BuiltInCMYKProfileConvertsBothWays)
{
    auto builtIn = CMProfile::builtInCMYK();
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->dataColorSpace(), cmCMYKData);
    EXPECT_EQ(builtIn->origin(), "built-in");
    auto rgb = defaultProfile(cmRGBData);
    CMWorldRef toRGB, fromRGB;
    ASSERT_EQ(NCWNewColorWorld(&toRGB, builtIn, rgb), noErr);
    ASSERT_EQ(NCWNewColorWorld(&fromRGB, rgb, builtIn), noErr);

    expectNear(matched(toRGB, { 0, 0, 0, 0 }), { 65535, 65535, 65535, 0 }, 200);
    expectNear(matched(toRGB, { 0, 0, 0, 65535 }), { 0, 0, 0, 0 }, 200);
    expectNear(matched(toRGB, { 65535, 0, 0, 0 }), { 0, 65535, 65535, 0 }, 600);
    // Black generation: a neutral grey is printed with black ink, the colour inks stay near empty.
    CMColor grey = matched(fromRGB, { 32768, 32768, 32768, 0 });
    EXPECT_LT(grey[0] + grey[1] + grey[2], 4000);
    EXPECT_GT(grey[3], 20000);
    // The sampled tables keep a round trip within a few per cent.
    CMColor orange = matched(toRGB, matched(fromRGB, { 65535, 32768, 0, 0 }));
    expectNear(orange, { 65535, 32768, 0, 0 }, 5000);
}

TEST(ColorSync, MatchingWithoutAWorldChangesNothingAndDisposalLetsGo)
{
    CMColor color { 1, 2, 3, 4 };
    CMWorldRef none;
    EXPECT_EQ(CWMatchColors(none, &color, 1), cmParameterError);
    EXPECT_EQ(color, (CMColor { 1, 2, 3, 4 }));

    CMWorldRef made;
    EXPECT_EQ(NCWNewColorWorld(&made, defaultProfile(cmRGBData), nullptr), cmParameterError);
    EXPECT_FALSE(made);

    CMWorldRef toLab = world(cmRGBData, cmLabData);
    CMWorldRef inUse = toLab;
    CWDisposeColorWorld(toLab);
    EXPECT_FALSE(toLab);
    // A thread that still matches with the world keeps it alive.
    expectNear(matched(inUse, { 65535, 65535, 65535, 0 }), { 65535, 32768, 32768, 0 }, 40);
}

TEST(ColorSync, OneWorldMatchesOnManyThreadsAlike)
{
    auto toRGB = world(cmCMYKData, cmRGBData);
    CMColor const expected = matched(toRGB, { 10000, 40000, 20000, 5000 });
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 500; ++round) {
                CMColor color { 10000, 40000, 20000, 5000 };
                CWMatchColors(toRGB, &color, 1);
                CMColor other { std::uint16_t(round * 100), 0, 0, 0 };
                CWMatchColors(toRGB, &other, 1);
                mismatches[thread] += color != expected;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int count : mismatches)
        EXPECT_EQ(count, 0);
}

TEST(ColorSync, DeviceCMYKColoursDrawThroughTheCMYKWorld)
{
    struct Ink {
        float cyan, magenta, yellow, black;
    } const inks[] = { { 0, 0, 0, 1 }, { 1, 0, 0, 0 }, { 0.2f, 0.7f, 0.1f, 0.05f } };
    for (auto const& ink : inks) {
        auto managed = CMConvertDeviceCMYKToRGB(ink.cyan, ink.magenta, ink.yellow, ink.black);
        auto shown = Color::deviceCMYK(ink.cyan, ink.magenta, ink.yellow, ink.black, 1).displayRGBA();
        for (int index = 0; index < 3; ++index)
            EXPECT_FLOAT_EQ(shown[index], managed[index]);
    }
    if (std::filesystem::exists(ghostscriptCMYK)) {
        // A press's black ink alone is a dark grey, not the pure black of naive mixing.
        auto black = Color::deviceCMYK(0, 0, 0, 1, 1).displayRGBA();
        EXPECT_GT(black[0], 0.05f);
        EXPECT_LT(black[0], 0.35f);
    }
}
