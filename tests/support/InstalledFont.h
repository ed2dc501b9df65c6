// A font this machine has, asked of fontconfig when the test runs: no font name is assumed.
#pragma once

#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>

namespace test {

struct InstalledFont {
    std::string postScriptName;
    std::string family;
    std::string style;
};

// The first listed font that has a PostScript name, a family and a style.
inline std::optional<InstalledFont> anyInstalledFont()
{
    FcPattern* everything = FcPatternCreate();
    FcObjectSet* properties = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, everything, properties);
    std::optional<InstalledFont> found;
    for (int index = 0; fonts && index < fonts->nfont && !found; ++index) {
        FcChar8 *postScriptName = nullptr, *family = nullptr, *style = nullptr;
        if (FcPatternGetString(fonts->fonts[index], FC_POSTSCRIPT_NAME, 0, &postScriptName) == FcResultMatch
            && FcPatternGetString(fonts->fonts[index], FC_FAMILY, 0, &family) == FcResultMatch
            && FcPatternGetString(fonts->fonts[index], FC_STYLE, 0, &style) == FcResultMatch)
            found = InstalledFont { reinterpret_cast<char*>(postScriptName), reinterpret_cast<char*>(family),
                reinterpret_cast<char*>(style) };
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(properties);
    FcPatternDestroy(everything);
    return found;
}

}
