// Colour management in the manner of ColorSync, over LittleCMS 2: the default profile of each colour
// space signature, colour worlds from one profile to another, in-place matching of 16-bit colour
// records, and disposal of a world.
//
// Default profiles:
//   RGB  'RGB '  sRGB (LittleCMS's built-in sRGB)
//   Lab  'Lab '  CIE L*a*b* with a D50 white point
//   Gray 'GRAY'  grey with a D50 white point and gamma 2.2
//   XYZ  'XYZ '  CIE XYZ
//   CMYK 'CMYK'  Ghostscript's default_cmyk.icc when it is installed (the package libgs-common puts it
//                in /usr/share/color/icc/ghostscript/); the file named by the environment variable
//                VISTREL_CMYK_PROFILE wins over it. Without either, a built-in CMYK profile made
//                here: plain subtractive CMYK over sRGB (red = (1 − c)(1 − k), ...) with full black
//                generation on the way back; it keeps hues but not a press's gamut.
//
// Colour records hold four 16-bit words, 0 to 65535 for 0 to 1 unless said otherwise:
//   RGB   red, green, blue, 0          CMYK  cyan, magenta, yellow, black
//   Gray  grey level (65535 is white)  Lab   L* 0..65535 for 0..100; a*, b* 0..65535 for −128..+127.996
//   XYZ   X, Y, Z as 1.15 fixed point (32768 is 1.0), 0
// Words that a space does not use come back 0.
//
// Everything here may be called from several threads at once. A world is freed when the last
// reference to it goes, so disposing of a world that another thread is matching with is safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vs {

using OSType = std::uint32_t;
using CMError = std::int32_t;

constexpr OSType cmRGBData = 0x52474220;
constexpr OSType cmCMYKData = 0x434D594B;
constexpr OSType cmGrayData = 0x47524159;
constexpr OSType cmLabData = 0x4C616220;
constexpr OSType cmXYZData = 0x58595A20;

constexpr CMError noErr = 0;
constexpr CMError cmProfileNotFound = -170;
constexpr CMError cmCantConcatenateError = -173;
constexpr CMError cmParameterError = -4999;

// One colour: four unsigned 16-bit words in the encoding of its space (above).
using CMColor = std::array<std::uint16_t, 4>;

class CMProfile;
class CMWorld;
// Profiles and worlds are shared: a reference keeps its object alive.
using CMProfileRef = std::shared_ptr<CMProfile const>;
using CMWorldRef = std::shared_ptr<CMWorld>;

class CMProfile {
public:
    ~CMProfile();
    CMProfile(CMProfile const&) = delete;
    CMProfile& operator=(CMProfile const&) = delete;

    // The ICC colour space signature of the profile's data ('RGB ', 'CMYK', ...).
    OSType dataColorSpace() const { return m_space; }
    // Where the profile came from: a file path, or "built-in".
    std::string const& origin() const { return m_origin; }
    // The LittleCMS profile handle (cmsHPROFILE).
    void* handle() const { return m_handle; }

    // The CMYK profile used when no ICC file is installed.
    static CMProfileRef builtInCMYK();

private:
    CMProfile(void* handle, std::string origin);
    void* m_handle;
    OSType m_space;
    std::string m_origin;
    friend CMError CMGetDefaultProfileBySpace(OSType, CMProfileRef*);
};

// Sets *profile to a newly opened default profile of the data colour space signature. Returns noErr,
// or cmProfileNotFound (leaving *profile as it was) for a signature that has none.
CMError CMGetDefaultProfileBySpace(OSType dataColorSpace, CMProfileRef* profile);

// Sets *world to a new colour world that converts colours of the source profile's space into the
// destination profile's, with the source profile's rendering intent. On failure *world is null.
CMError NCWNewColorWorld(CMWorldRef* world, CMProfileRef const& source, CMProfileRef const& destination);

// Converts count colour records in place through the world. Without a world nothing changes and the
// answer is cmParameterError.
CMError CWMatchColors(CMWorldRef const& world, CMColor* colors, std::uint32_t count);

// Gives up this reference to the world and sets it to null.
void CWDisposeColorWorld(CMWorldRef& world);

// How many profiles and worlds the process has opened so far (all threads).
std::uint64_t CMProfilesOpenedCount();
std::uint64_t CMWorldsCreatedCount();

// Device CMYK to sRGB through the default CMYK and RGB profiles, components 0 to 1 (clamped).
// platform/Color draws device CMYK colours with it.
std::array<float, 3> CMConvertDeviceCMYKToRGB(float cyan, float magenta, float yellow, float black);

}
