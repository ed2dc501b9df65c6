// Document picture selection.
// FIXME: not yet built; no document has a picture.
#include "Vistrel.h"

using namespace vs;

ImagePtr VSImageFromInfo(CFURLRef, CFStringRef, CFDictionaryRef, float, float, std::uint64_t, bool)
{
    return nullptr;
}
