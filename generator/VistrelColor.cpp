// Swatch colours and their descriptions.
// FIXME: not yet built; swatches show no chip colour.
#include "Vistrel.h"

using namespace vs;

std::optional<Color> ColorFromSwatchInfo(Dictionary const&) { return std::nullopt; }
std::string ColorDescriptionFromSwatchInfo(Dictionary const&) { return {}; }
std::string HexStringFromColor(Color const&) { return "#000000"; }
