// File icons from the desktop's icon theme, by the file's MIME type.
#pragma once

#include "platform/graphics/Image.h"

#include <string>

namespace vs {

// The icon for the file at path: the theme's icon for its MIME type, its generic icon, or a plain
// document (or folder) icon drawn here. Never null. Its size is 128 by 128 points or the theme's largest.
ImagePtr iconForFile(std::string const& path);

}
