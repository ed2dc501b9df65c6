// File names compared as people read them: the same letters whatever Unicode form the name was
// stored in (Mac file servers and zip files hand on "ü" decomposed, as "u" and a combining diaeresis).
#pragma once

#include <string>

namespace vs {

// The name in Unicode's composed form (NFC); a name that is not UTF-8 stays as it is.
std::string composedName(std::string const& name);
// The composed name with its case folded, for a comparison that ignores case.
std::string caseFoldedName(std::string const& name);

}
