// Installed fonts through fontconfig's font list: exact listing, no substitution, so a font that
// fontconfig would only stand in for counts as not installed.
#include "platform/graphics/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vs {

namespace {

struct PatternDestroyer {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDestroyer {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDestroyer {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

FcChar8 const* fcString(std::string const& text)
{
    return reinterpret_cast<FcChar8 const*>(text.c_str());
}

// Whether any installed font has every property of the pattern.
bool anyFontMatches(FcPattern* pattern)
{
    std::unique_ptr<FcObjectSet, ObjectSetDestroyer> properties(FcObjectSetBuild(FC_FILE, nullptr));
    if (!properties)
        return false;
    // A null configuration is the current one, loaded on first use.
    std::unique_ptr<FcFontSet, FontSetDestroyer> fonts(FcFontList(nullptr, pattern, properties.get()));
    return fonts && fonts->nfont > 0;
}

}

bool fontIsInstalled(std::string const& postScriptName, std::string const& family, std::string const& style)
{
    if (!postScriptName.empty()) {
        std::unique_ptr<FcPattern, PatternDestroyer> pattern(FcPatternCreate());
        if (pattern && FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, fcString(postScriptName))
            && anyFontMatches(pattern.get()))
            return true;
    }
    if (family.empty())
        return false;
    std::unique_ptr<FcPattern, PatternDestroyer> pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, fcString(family)))
        return false;
    if (!style.empty() && !FcPatternAddString(pattern.get(), FC_STYLE, fcString(style)))
        return false;
    return anyFontMatches(pattern.get());
}

}
