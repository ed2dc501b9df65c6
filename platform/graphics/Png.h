// PNG data through libpng: every colour type and depth, transparency kept.
#pragma once

#include "platform/graphics/Bitmap.h"

namespace vs::png {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);

}
