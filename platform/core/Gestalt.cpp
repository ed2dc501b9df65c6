// System information selectors: none are defined on Linux.
#include "platform/core/Gestalt.h"

namespace vs {

OSErr Gestalt(std::uint32_t, std::int32_t*)
{
    return gestaltUndefSelectorErr;
}

}
