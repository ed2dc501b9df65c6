// TIFF data through libtiff (every layout its RGBA interface reads), the first directory.
#pragma once

#include "platform/Bitmap.h"

namespace vs::tiff {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);

}
