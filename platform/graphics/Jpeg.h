// JPEG data (baseline and progressive; grey, RGB, CMYK and Adobe's inverted CMYK) through libjpeg-turbo.
#pragma once

#include "platform/graphics/Bitmap.h"

namespace vs::jpeg {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);

}
