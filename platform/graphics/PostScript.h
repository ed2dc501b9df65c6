// PostScript and EPS rendered whole by Ghostscript (`gs`) as a child process: -dSAFER, cropped to the
// box (postScriptPage: the high-resolution one where it is sane) whether or not gs takes the file for
// an EPS, its page shown if it shows none, at the resolution the picture is shown at, alpha kept, PNG
// read back through a pipe, the child limited to the request's memory and killed at its deadline. The file's bytes are
// written to gs's standard input, so gs opens no file of ours by name; DOS EPS files (the binary
// header with a TIFF or WMF preview) give gs their PostScript section only.
#pragma once

#include "platform/graphics/Ghostscript.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Pdf.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace vs {

struct PostScriptOptions {
    // At most this long, and never past the request's deadline.
    std::chrono::milliseconds deadline { 20000 };
    // gs's path; empty means /usr/bin/gs, else `gs` on PATH.
    std::string interpreter;
};

// The PostScript section of a DOS EPS file (readDOSEPSHeader), or nothing when bytes are not one.
std::optional<std::string> postScriptSectionOfDOSEPS(std::string const& bytes);

// The first page of the file drawn for the box (at 72 dpi when it gives no bounding box); null when
// gs is missing, fails, is killed at the deadline or the memory limit, or gives no picture. The
// image's size in points is the size of the box it is cropped to, and it is drawn again when shown at another.
ImagePtr imageOfPostScriptFile(std::string const& path, PostScriptOptions const& options = {}, RenderBox box = {});
ImagePtr imageOfPostScriptData(std::string const& bytes, PostScriptOptions const& options = {}, RenderBox box = {});

}
