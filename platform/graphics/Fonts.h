// Fonts installed on this machine, as fontconfig lists them (the fonts cairo and the browser draw with).
#pragma once

#include <optional>
#include <string>

namespace vs {

// Whether a font is installed here: one whose PostScript name is postScriptName, else one of the
// family whose style is style (any face of the family when style is empty). Names compare as
// fontconfig compares them, ignoring case (and blanks in family names); an empty name matches
// nothing. Safe to call from several threads; the first call loads fontconfig's configuration.
bool fontIsInstalled(std::string const& postScriptName, std::string const& family, std::string const& style);

// The family fontconfig draws in place of a family that is not installed, where its configuration
// binds one to that family as its alias (a metric-compatible face: Helvetica by Nimbus Sans); nothing
// where it would fall back only to the defaults every name gets (DejaVu Sans, sans-serif).
std::optional<std::string> fontSubstitute(std::string const& family);

}
