// The metadata thumbnail as an image. Kept apart from the metadata parsers, which build without
// the image libraries.
#include "Vistrel.h"

#include "NSImage-AIPreviewExtensions.h"

using namespace vs;

ImagePtr PreviewImageFromAuxilaryScanner(Scanner* scanner)
{
    auto text = PreviewImageStringFromAuxilaryScanner(scanner);
    if (!text)
        return nullptr;
    return imageWithBase64String(&*text);
}
