// GLib's Unicode tables, loaded on first call (LazyLibraries.cpp): only a link not found under its
// recorded name needs them.
#include "platform/graphics/UnicodeNames.h"

#include <glib.h>

namespace vs {

namespace {

std::string taken(gchar* text, std::string const& otherwise)
{
    if (!text)
        return otherwise;
    std::string result(text);
    g_free(text);
    return result;
}

}

std::string composedName(std::string const& name)
{
    if (!g_utf8_validate(name.data(), gssize(name.size()), nullptr))
        return name;
    return taken(g_utf8_normalize(name.data(), gssize(name.size()), G_NORMALIZE_NFC), name);
}

std::string caseFoldedName(std::string const& name)
{
    std::string const composed = composedName(name);
    if (!g_utf8_validate(composed.data(), gssize(composed.size()), nullptr))
        return composed;
    // Folding may decompose again ("ẞ" folds to "ss", others to a base letter and a mark).
    return composedName(taken(g_utf8_casefold(composed.data(), gssize(composed.size())), composed));
}

}
