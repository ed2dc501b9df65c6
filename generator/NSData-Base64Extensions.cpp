// Base64 decoding.
// FIXME: not built yet.
#include "NSData-Base64Extensions.h"

std::string dataWithBase64String(std::string const*)
{
    return {};
}
