// File icons: freedesktop icon themes (Adwaita, hicolor) looked up by MIME type icon names.
#include "platform/graphics/Workspace.h"

#include "platform/core/FileSystem.h"
#include "platform/core/LaunchServices.h"

#include <cstdlib>
#include <vector>

namespace vs {

namespace {

// Lists the icon folders to search, in order. The user's own icons come first, but only when HOME
// is an absolute path. Then comes an icons folder beside each MIME database directory, built from
// that directory's path with its last component taken off.
std::vector<std::string> iconBaseDirectories()
{
    std::vector<std::string> directories;
    char const* home = std::getenv("HOME");
    if (home && home[0] == '/')
        directories.push_back(std::string(home) + "/.local/share/icons");
    for (auto const& mimeDirectory : mimeDatabaseDirectories())
        directories.push_back(stringByDeletingLastPathComponent(mimeDirectory) + "/icons");
    return directories;
}

// Searches every base folder in order. Within each it tries Adwaita before hicolor, then each size
// from largest to smallest, then the context subfolder before legacy. For example, "text-plain" in
// "mimetypes" is first looked for as base/Adwaita/256x256/mimetypes/text-plain.png. The first file
// that exists and also loads as a PNG wins, so an unreadable file just moves the search on.
// Returns null when nothing matches.
ImagePtr themeIcon(std::string const& name, char const* context)
{
    static char const* const themes[] = { "Adwaita", "hicolor" };
    static char const* const sizes[] = { "256x256", "128x128", "96x96", "64x64", "48x48", "32x32" };
    for (auto const& base : iconBaseDirectories()) {
        for (char const* theme : themes) {
            for (char const* size : sizes) {
                for (char const* subfolder : { context, "legacy" }) {
                    std::string path = base + "/" + theme + "/" + size + "/" + subfolder + "/" + name + ".png";
                    if (fileExistsAtPath(path)) {
                        if (auto image = Image::fromPNGFile(path))
                            return image;
                    }
                }
            }
        }
    }
    return nullptr;
}

// A white page with a folded corner, for systems without an icon theme.
ImagePtr drawnDocumentIcon(bool folder)
{
    // Returns null only when the 128 by 128 image cannot be made.
    auto image = Image::withSize({ 128, 128 });
    if (!image)
        return nullptr;
    cairo_t* context = cairo_create(image->surface());
    if (folder) {
        cairo_rectangle(context, 8, 28, 112, 84);
        cairo_set_source_rgb(context, 0.36, 0.55, 0.80);
        cairo_fill(context);
    } else {
        cairo_move_to(context, 24, 8);
        cairo_line_to(context, 80, 8);
        cairo_line_to(context, 104, 32);
        cairo_line_to(context, 104, 120);
        cairo_line_to(context, 24, 120);
        cairo_close_path(context);
        cairo_set_source_rgb(context, 1, 1, 1);
        // Keeps the page's outline path so the grey stroke traces the same shape that was filled
        // white.
        cairo_fill_preserve(context);
        cairo_set_source_rgb(context, 0.55, 0.55, 0.55);
        cairo_set_line_width(context, 2);
        cairo_stroke(context);
        // Draws the fold from the top edge at x 80 down and across to the cut corner at (104, 32).
        cairo_move_to(context, 80, 8);
        cairo_line_to(context, 80, 32);
        cairo_line_to(context, 104, 32);
        cairo_stroke(context);
    }
    cairo_destroy(context);
    // Finishes cairo's pending drawing before the image's pixels are used directly.
    cairo_surface_flush(image->surface());
    return image;
}

// The MIME type of folders in the shared MIME database.
constexpr char const* folderType = "inode/directory";

}

std::string iconTypeForFile(std::string const& path)
{
    bool isDirectory = false;
    // Folders are found by asking the file system, not by looking at the name, so a directory
    // named "a.pdf" still gets the folder icon.
    if (fileExistsAtPath(path, isDirectory) && isDirectory)
        return folderType;
    return mimeTypeForPath(path);
}

ImagePtr iconForType(std::string const& type)
{
    if (type == folderType) {
        if (auto icon = themeIcon("folder", "places"))
            return icon;
        return drawnDocumentIcon(true);
    }
    // Theme icon names replace each "/" with "-", so "application/pdf" becomes "application-pdf".
    std::string name = type;
    for (auto& character : name)
        character = character == '/' ? '-' : character;
    if (auto icon = themeIcon(name, "mimetypes"))
        return icon;
    // Without a generic name from the database, the media part is used with "-x-generic" added, so
    // "image/png" gives "image-x-generic". A type with no "/" keeps its whole text.
    std::string generic = genericIconForMimeType(type).value_or(type.substr(0, type.find('/')) + "-x-generic");
    if (auto icon = themeIcon(generic, "mimetypes"))
        return icon;
    // These are the last theme icons tried before one is drawn here.
    for (char const* fallback : { "application-x-generic", "text-x-generic" }) {
        if (auto icon = themeIcon(fallback, "mimetypes"))
            return icon;
    }
    return drawnDocumentIcon(false);
}

ImagePtr iconForFile(std::string const& path)
{
    return iconForType(iconTypeForFile(path));
}

}
