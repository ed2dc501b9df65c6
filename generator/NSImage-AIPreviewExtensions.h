// Images from what documents embed: Base64 thumbnails, Illustrator's hex thumbnail comment,
// resource-fork PICT previews, DOS EPS TIFF previews, and EPS files rendered whole.
#pragma once

#include "platform/graphics/Image.h"

#include <cstdint>
#include <string>

vs::ImagePtr imageWithBase64String(std::string const* text);
vs::ImagePtr imageWithThumbnailDataString(std::string const& hexText, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
unsigned char DoubleHexCharsToUnsignedChar(char const* characters);
vs::ImagePtr imageWithResourceForkAtPath(std::string const& path);
vs::ImagePtr imageWithContentsOfEPSFile(std::string const& path);
// The TIFF preview a DOS EPS file (its binary header: readDOSEPSHeader) carries beside its PostScript, or null.
vs::ImagePtr imageWithDOSEPSPreviewAtPath(std::string const& path);
