// Installed fonts through fontconfig's font list: exact listing, no substitution, so a font that
// fontconfig would only stand in for counts as not installed.
#include "platform/graphics/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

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

namespace {

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}

std::optional<std::string> fontSubstitute(std::string const& family)
{
    if (family.empty())
        return std::nullopt;
    std::unique_ptr<FcPattern, PatternDestroyer> pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, fcString(family))
        || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return std::nullopt;
    FcDefaultSubstitute(pattern.get());
    // The configuration binds the faces that stand in for this family to it (an alias); the defaults
    // every name falls back to (DejaVu Sans, sans-serif) come weakly bound, and are no substitutes.
    std::string const requested = lowercased(family);
    std::vector<std::string> aliases;
    FcValue value;
    FcValueBinding binding;
    for (int index = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, index, &value, &binding) == FcResultMatch;
         ++index) {
        if (binding == FcValueBindingWeak || value.type != FcTypeString)
            continue;
        std::string const alias = lowercased(reinterpret_cast<char const*>(value.u.s));
        if (alias != requested)
            aliases.push_back(alias);
    }
    if (aliases.empty())
        return std::nullopt;
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, PatternDestroyer> match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* matched = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch)
        return std::nullopt;
    std::string const matchedFamily = reinterpret_cast<char const*>(matched);
    if (std::find(aliases.begin(), aliases.end(), lowercased(matchedFamily)) == aliases.end())
        return std::nullopt;
    return matchedFamily;
}

}
