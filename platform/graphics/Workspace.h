// File icons from the desktop's icon theme, by the file's MIME type.
#pragma once

#include "platform/graphics/Image.h"

#include <string>

namespace vs {

// The icon for the file at path: the theme's icon for its MIME type, its generic icon, or a plain
// document (or folder) icon drawn here. Never null. Its size is 128 by 128 points or the theme's largest.
ImagePtr iconForFile(std::string const& path);

// What the icon of the file at path depends on: "inode/directory" for a folder, else its MIME type by
// name. Files of one type share an icon, so a caller showing many files looks each type up once.
std::string iconTypeForFile(std::string const& path);
// The icon of files of that type, as iconForFile gives it.
ImagePtr iconForType(std::string const& type);

}
