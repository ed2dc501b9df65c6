// Default profiles, colour worlds and matching over LittleCMS 2.
#include "platform/graphics/ColorSync.h"

#include "platform/graphics/Color.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vs {

namespace {

std::atomic<std::uint64_t> s_profilesOpened { 0 };
std::atomic<std::uint64_t> s_worldsCreated { 0 };

// One LittleCMS context for the process, with its error log silenced: failures are answered by
// result codes, never printed.
cmsContext context()
{
    static cmsContext const shared = [] {
        cmsContext made = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(made, [](cmsContext, cmsUInt32Number, char const*) { });
        return made;
    }();
    return shared;
}

struct TransformDelete {
    void operator()(void* transform) const
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
};
using TransformPtr = std::unique_ptr<void, TransformDelete>;

struct ProfileClose {
    void operator()(void* profile) const
    {
        if (profile)
            cmsCloseProfile(profile);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileClose>;

struct PipelineFree {
    void operator()(cmsPipeline* pipeline) const { cmsPipelineFree(pipeline); }
};
using PipelinePtr = std::unique_ptr<cmsPipeline, PipelineFree>;

std::vector<std::string> cmykProfileCandidates()
{
    std::vector<std::string> candidates;
    if (char const* chosen = std::getenv("VISTREL_CMYK_PROFILE"); chosen && *chosen)
        candidates.emplace_back(chosen);
    candidates.emplace_back("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    // Ghostscript releases that keep their profiles in their own versioned folder.
    std::error_code error;
    std::vector<std::string> versioned;
    for (auto const& entry : std::filesystem::directory_iterator("/usr/share/ghostscript", error)) {
        auto path = entry.path() / "iccprofiles" / "default_cmyk.icc";
        if (std::filesystem::exists(path, error))
            versioned.push_back(path.string());
    }
    std::sort(versioned.rbegin(), versioned.rend());
    candidates.insert(candidates.end(), versioned.begin(), versioned.end());
    return candidates;
}

// The built-in CMYK profile's two directions, sampled from plain subtractive CMYK over sRGB.
struct BuiltInCMYKSampling {
    TransformPtr rgbToLab;
    TransformPtr labToRGB;
};

int sampleCMYKToLab(cmsUInt16Number const in[], cmsUInt16Number out[], void* cargo)
{
    auto* sampling = static_cast<BuiltInCMYKSampling*>(cargo);
    double cyan = in[0] / 65535.0, magenta = in[1] / 65535.0, yellow = in[2] / 65535.0, black = in[3] / 65535.0;
    double rgb[3] = { (1 - cyan) * (1 - black), (1 - magenta) * (1 - black), (1 - yellow) * (1 - black) };
    cmsCIELab lab;
    cmsDoTransform(sampling->rgbToLab.get(), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

int sampleLabToCMYK(cmsUInt16Number const in[], cmsUInt16Number out[], void* cargo)
{
    auto* sampling = static_cast<BuiltInCMYKSampling*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(sampling->labToRGB.get(), &lab, rgb, 1);
    for (double& component : rgb)
        component = std::clamp(component, 0.0, 1.0);
    double black = 1.0 - std::max({ rgb[0], rgb[1], rgb[2] });
    double ink[4] = { 0, 0, 0, black };
    if (black < 1.0) {
        for (int index = 0; index < 3; ++index)
            ink[index] = (1.0 - rgb[index] - black) / (1.0 - black);
    }
    for (int index = 0; index < 4; ++index)
        out[index] = cmsUInt16Number(std::lround(std::clamp(ink[index], 0.0, 1.0) * 65535.0));
    return 1;
}

void* makeBuiltInCMYKProfile()
{
    cmsContext shared = context();
    ProfilePtr srgb(cmsCreate_sRGBProfileTHR(shared));
    ProfilePtr lab(cmsCreateLab4ProfileTHR(shared, cmsD50_xyY()));
    if (!srgb || !lab)
        return nullptr;
    BuiltInCMYKSampling sampling;
    sampling.rgbToLab.reset(cmsCreateTransformTHR(shared, srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL,
        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    sampling.labToRGB.reset(cmsCreateTransformTHR(shared, lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL,
        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    if (!sampling.rgbToLab || !sampling.labToRGB)
        return nullptr;

    PipelinePtr toLab(cmsPipelineAlloc(shared, 4, 3));
    PipelinePtr fromLab(cmsPipelineAlloc(shared, 3, 4));
    if (!toLab || !fromLab)
        return nullptr;
    cmsStage* toLabTable = cmsStageAllocCLut16bit(shared, 11, 4, 3, nullptr);
    cmsStage* fromLabTable = cmsStageAllocCLut16bit(shared, 33, 3, 4, nullptr);
    if (!toLabTable || !fromLabTable) {
        if (toLabTable)
            cmsStageFree(toLabTable);
        if (fromLabTable)
            cmsStageFree(fromLabTable);
        return nullptr;
    }
    cmsStageSampleCLut16bit(toLabTable, sampleCMYKToLab, &sampling, 0);
    cmsStageSampleCLut16bit(fromLabTable, sampleLabToCMYK, &sampling, 0);
    cmsPipelineInsertStage(toLab.get(), cmsAT_END, toLabTable);
    cmsPipelineInsertStage(fromLab.get(), cmsAT_END, fromLabTable);

    ProfilePtr profile(cmsCreateProfilePlaceholder(shared));
    if (!profile)
        return nullptr;
    cmsSetProfileVersion(profile.get(), 4.3);
    cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
    cmsSetColorSpace(profile.get(), cmsSigCmykData);
    cmsSetPCS(profile.get(), cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile.get(), INTENT_RELATIVE_COLORIMETRIC);
    cmsMLU* description = cmsMLUalloc(shared, 1);
    cmsMLUsetASCII(description, "en", "US", "Vistrel built-in CMYK");
    bool written = cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description)
        && cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ())
        && cmsWriteTag(profile.get(), cmsSigAToB0Tag, toLab.get())
        && cmsWriteTag(profile.get(), cmsSigBToA0Tag, fromLab.get());
    cmsMLUfree(description);
    return written ? profile.release() : nullptr;
}

void* openDefaultProfile(OSType space, std::string& origin)
{
    cmsContext shared = context();
    origin = "built-in";
    switch (space) {
    case cmRGBData:
        return cmsCreate_sRGBProfileTHR(shared);
    case cmLabData:
        return cmsCreateLab4ProfileTHR(shared, cmsD50_xyY());
    case cmXYZData:
        return cmsCreateXYZProfileTHR(shared);
    case cmGrayData: {
        cmsToneCurve* gamma = cmsBuildGamma(shared, 2.2);
        if (!gamma)
            return nullptr;
        void* gray = cmsCreateGrayProfileTHR(shared, cmsD50_xyY(), gamma);
        cmsFreeToneCurve(gamma);
        return gray;
    }
    case cmCMYKData:
        for (auto const& path : cmykProfileCandidates()) {
            void* file = cmsOpenProfileFromFileTHR(shared, path.c_str(), "r");
            if (file && cmsGetColorSpace(file) == cmsSigCmykData) {
                origin = path;
                return file;
            }
            if (file)
                cmsCloseProfile(file);
        }
        return makeBuiltInCMYKProfile();
    default:
        return nullptr;
    }
}

// The LittleCMS pixel format of a record's words, by the profile's data space. L*a*b* is converted
// by hand, since its 16-bit word encoding is neither of LittleCMS's.
cmsUInt32Number pixelFormat(OSType space)
{
    switch (space) {
    case cmRGBData: return TYPE_RGB_16;
    case cmCMYKData: return TYPE_CMYK_16;
    case cmGrayData: return TYPE_GRAY_16;
    case cmXYZData: return TYPE_XYZ_16;
    case cmLabData: return TYPE_Lab_DBL;
    default: return 0;
    }
}

std::uint16_t wordFrom(double value)
{
    if (!(value > 0.0))
        return 0;
    return value >= 65535.0 ? 65535 : std::uint16_t(std::lround(value));
}

}

class CMWorld {
public:
    CMWorld(TransformPtr transform, OSType source, OSType destination)
        : m_transform(std::move(transform))
        , m_source(source)
        , m_destination(destination)
    {
    }

    void match(CMColor& color) const
    {
        cmsCIELab labIn, labOut;
        std::uint16_t wordsIn[4] = { color[0], color[1], color[2], color[3] };
        std::uint16_t wordsOut[4] = { 0, 0, 0, 0 };
        void const* input = wordsIn;
        void* output = wordsOut;
        if (m_source == cmLabData) {
            labIn.L = color[0] * 100.0 / 65535.0;
            labIn.a = color[1] / 256.0 - 128.0;
            labIn.b = color[2] / 256.0 - 128.0;
            input = &labIn;
        }
        if (m_destination == cmLabData)
            output = &labOut;
        cmsDoTransform(m_transform.get(), input, output, 1);
        if (m_destination == cmLabData) {
            color = { wordFrom(labOut.L * 65535.0 / 100.0), wordFrom((labOut.a + 128.0) * 256.0),
                wordFrom((labOut.b + 128.0) * 256.0), 0 };
            return;
        }
        color = { wordsOut[0], wordsOut[1], wordsOut[2], wordsOut[3] };
    }

private:
    TransformPtr m_transform;
    OSType m_source;
    OSType m_destination;
};

CMProfile::CMProfile(void* handle, std::string origin)
    : m_handle(handle)
    , m_space(OSType(cmsGetColorSpace(handle)))
    , m_origin(std::move(origin))
{
    ++s_profilesOpened;
}

CMProfile::~CMProfile()
{
    cmsCloseProfile(m_handle);
}

CMProfileRef CMProfile::builtInCMYK()
{
    void* handle = makeBuiltInCMYKProfile();
    return handle ? CMProfileRef(new CMProfile(handle, "built-in")) : nullptr;
}

CMError CMGetDefaultProfileBySpace(OSType dataColorSpace, CMProfileRef* profile)
{
    if (!profile)
        return cmParameterError;
    std::string origin;
    void* handle = openDefaultProfile(dataColorSpace, origin);
    if (!handle)
        return cmProfileNotFound;
    *profile = CMProfileRef(new CMProfile(handle, std::move(origin)));
    return noErr;
}

CMError NCWNewColorWorld(CMWorldRef* world, CMProfileRef const& source, CMProfileRef const& destination)
{
    if (!world)
        return cmParameterError;
    *world = nullptr;
    if (!source || !destination)
        return cmParameterError;
    cmsUInt32Number inputFormat = pixelFormat(source->dataColorSpace());
    cmsUInt32Number outputFormat = pixelFormat(destination->dataColorSpace());
    if (!inputFormat || !outputFormat)
        return cmCantConcatenateError;
    // No one-pixel cache: a world is matched with from several threads at once. No optimisation into a
    // precomputed device link either: that takes about 40 ms for a printer profile, while a page matches
    // a few hundred colours at most, each in well under a microsecond through the profiles' own tables.
    TransformPtr transform(cmsCreateTransformTHR(context(), source->handle(), inputFormat, destination->handle(),
        outputFormat, cmsGetHeaderRenderingIntent(source->handle()), cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    if (!transform)
        return cmCantConcatenateError;
    *world = std::make_shared<CMWorld>(std::move(transform), source->dataColorSpace(), destination->dataColorSpace());
    ++s_worldsCreated;
    return noErr;
}

CMError CWMatchColors(CMWorldRef const& world, CMColor* colors, std::uint32_t count)
{
    if (!world || (!colors && count))
        return cmParameterError;
    for (std::uint32_t index = 0; index < count; ++index)
        world->match(colors[index]);
    return noErr;
}

void CWDisposeColorWorld(CMWorldRef& world)
{
    world.reset();
}

std::uint64_t CMProfilesOpenedCount() { return s_profilesOpened; }
std::uint64_t CMWorldsCreatedCount() { return s_worldsCreated; }

std::array<float, 3> CMConvertDeviceCMYKToRGB(float cyan, float magenta, float yellow, float black)
{
    static CMWorldRef const world = [] {
        CMProfileRef cmyk, rgb;
        CMWorldRef made;
        if (CMGetDefaultProfileBySpace(cmCMYKData, &cmyk) == noErr && CMGetDefaultProfileBySpace(cmRGBData, &rgb) == noErr)
            NCWNewColorWorld(&made, cmyk, rgb);
        return made;
    }();
    auto word = [](float value) { return wordFrom(double(value) * 65535.0); };
    CMColor color { word(cyan), word(magenta), word(yellow), word(black) };
    if (CWMatchColors(world, &color, 1) != noErr) {
        // No CMYK world at all: plain subtractive mixing still gives the right hues.
        float k = std::clamp(black, 0.0f, 1.0f);
        return { (1 - std::clamp(cyan, 0.0f, 1.0f)) * (1 - k), (1 - std::clamp(magenta, 0.0f, 1.0f)) * (1 - k),
            (1 - std::clamp(yellow, 0.0f, 1.0f)) * (1 - k) };
    }
    return { color[0] / 65535.0f, color[1] / 65535.0f, color[2] / 65535.0f };
}

namespace {

// Device CMYK colours reach the screen through the CMYK world from the moment the platform loads.
struct InstallManagedCMYK {
    InstallManagedCMYK() { setCMYKToRGBConversion(CMConvertDeviceCMYKToRGB); }
} const s_installManagedCMYK;

}

}
