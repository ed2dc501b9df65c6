// The thumbnail request.
#pragma once

#include "platform/core/QuickLook.h"

vs::OSStatus GenerateThumbnailForURL(void* thisInterface, vs::QLThumbnailRequestRef thumbnail, vs::CFURLRef url,
    vs::CFStringRef contentTypeUTI, vs::CFDictionaryRef options, vs::CGSize maxSize);
void CancelThumbnailGeneration(void* thisInterface, vs::QLThumbnailRequestRef thumbnail);
