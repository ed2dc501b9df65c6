// Installed fonts: by PostScript name, else by family and style, never by substitution.
#include "platform/graphics/Fonts.h"

#include "support/InstalledFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace vs;

TEST(InstalledFonts, InstalledByPostScriptNameElseByFamilyAndStyle)
{
    auto font = test::anyInstalledFont();
    ASSERT_TRUE(font) << "fontconfig lists no font with a PostScript name on this machine";
    std::string shouted = font->postScriptName;
    std::transform(
        shouted.begin(), shouted.end(), shouted.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    struct Case {
        char const* name;
        std::string postScriptName, family, style;
        bool installed;
    } const cases[] = {
        { "PostScript name alone", font->postScriptName, "", "", true },
        { "PostScript name in another case", shouted, "", "", true },
        { "made-up PostScript name, installed family and style", "NoSuchFont-Regular", font->family, font->style,
            true },
        { "made-up PostScript name, installed family, no style", "NoSuchFont-Regular", font->family, "", true },
        { "installed family, made-up style", "NoSuchFont-Regular", font->family, "No Such Style", false },
        { "made-up family", "NoSuchFont-Regular", "No Such Family Vistrel", font->style, false },
        // fontconfig would substitute a font for any name; an exact listing does not.
        { "made-up PostScript name alone", "VistrelMadeUp-Bold", "", "", false },
        { "nothing", "", "", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fontIsInstalled(c.postScriptName, c.family, c.style), c.installed);
    }
}
