// The thumbnail request: the document's picture over the background colour, at its own size (a
// vector picture drawn at the maximum size asked for).
#include "GenerateThumbnailForURL.h"

#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"

#include <utility>

using namespace vs;

OSStatus GenerateThumbnailForURL(void*, QLThumbnailRequestRef thumbnail, CFURLRef url, CFStringRef contentTypeUTI,
    CFDictionaryRef options, CGSize maxSize)
{
    try {
        if (!VSShouldProcessUTI(contentTypeUTI))
            return 0;
        // Everything the request renders and decodes shares one allowance of time and memory.
        RequestBudget budget(double(maxSize.width) * double(maxSize.height));
        Dictionary settings = VSUserDefaults();
        auto const* setting = find(settings, preferEmbeddedPreviewForThumbnailFileSizeThreshold);
        std::uint64_t threshold = VSFileSizeThresholdFromMegabytes(setting ? setting->floatValue() : 0.0f);
        ImagePtr picture = VSImageFromInfo(url, contentTypeUTI, options, maxSize.width, maxSize.height, threshold, false);
        if (picture) {
            // Quick Look decodes the thumbnail's data at once: compressing it would only cost time.
            if (auto data = picture->tiffRepresentation(1, TiffCompression::none))
                QLThumbnailRequestSetImageWithData(thumbnail, std::move(*data), nullptr);
        }
    } catch (...) {
        // A request never fails towards Quick Look.
    }
    return 0;
}

void CancelThumbnailGeneration(void*, QLThumbnailRequestRef)
{
}
