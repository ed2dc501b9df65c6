// Image decoding by format.
// FIXME: only PNG and TIFF data are read so far.
#include "platform/ImageIO.h"

namespace vs {

ImagePtr imageWithData(std::string const& bytes)
{
    if (bytes.rfind("\x89PNG", 0) == 0)
        return Image::fromPNGData(bytes);
    if (bytes.rfind("II*", 0) == 0 || bytes.rfind("MM", 0) == 0)
        return Image::fromTIFFData(bytes);
    return nullptr;
}

ImagePtr imageWithContentsOfFile(std::string const&)
{
    return nullptr;
}

}
