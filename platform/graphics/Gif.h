// GIF data through giflib: the first frame, its transparent colour kept.
#pragma once

#include "platform/graphics/Bitmap.h"

namespace vs::gif {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);

}
