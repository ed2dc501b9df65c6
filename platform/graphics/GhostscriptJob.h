// The PostScript run around a document, the same in a gs of its own (-c before and after the
// document) and in the warm engine's job, so that both draw it alike: the crop to the document's
// box where gs does not crop itself, and the page shown when the document ended without one.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace vs {

// The page set to the box (llx, lly, urx, ury) and its corner moved to the origin, computed as
// gs's -dEPSCrop computes it, so that a file cropped here is drawn as one gs crops.
inline std::string postScriptCropText(std::array<double, 4> const& box)
{
    char text[256];
    std::snprintf(text, sizeof text,
        "%.17g %.17g %.17g %.17g exch 3 index sub exch 2 index sub << /PageSize [ 5 -2 roll ] >> setpagedevice "
        "neg exch neg exch translate",
        box[0], box[1], box[2], box[3]);
    return text;
}

// The page shown when none was since the count of pages was pagesBefore (PostScript that gives a
// number): what a viewer does for an EPS that leaves the showpage to whoever places it. gs does
// the same for the files it takes for EPS, and then this finds the page shown.
inline std::string postScriptShowPageText(std::string const& pagesBefore)
{
    return "currentpagedevice /PageCount get " + pagesBefore + " eq { systemdict /showpage get exec } if";
}

}
