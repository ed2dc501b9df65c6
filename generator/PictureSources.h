// The places a document's picture can come from, each defined once: the name `info --picture` prints
// and whether the picture was drawn from the document's vector content or decoded from a picture the
// document keeps. The selection cascade (VistrelImage.cpp) names its sources by these; the README's
// list of them is checked against this table.
#pragma once
#include <array>
#include <optional>
#include <string_view>

enum class PictureSource { Render, FreehandData, XmpThumbnail, Ai7Thumbnail, ResourceFork, EpsPreview, RenderFallback };

// Rendered pictures have a size in points and are drawn again at any size; embedded ones are bitmaps.
enum class PictureKind { Rendered, Embedded };

struct PictureSourceDefinition {
    PictureSource source;
    std::string_view name;
    PictureKind kind;
};

inline constexpr std::array<PictureSourceDefinition, 7> pictureSources { {
    { PictureSource::Render, "render", PictureKind::Rendered },
    { PictureSource::FreehandData, "freehand-data", PictureKind::Embedded },
    { PictureSource::XmpThumbnail, "xmp-thumbnail", PictureKind::Embedded },
    { PictureSource::Ai7Thumbnail, "ai7-thumbnail", PictureKind::Embedded },
    { PictureSource::ResourceFork, "resource-fork", PictureKind::Embedded },
    { PictureSource::EpsPreview, "eps-preview", PictureKind::Embedded },
    { PictureSource::RenderFallback, "render-fallback", PictureKind::Rendered },
} };

constexpr PictureSourceDefinition const& definitionOf(PictureSource source)
{
    for (auto const& definition : pictureSources) {
        if (definition.source == source)
            return definition;
    }
    return pictureSources.front(); // unreachable: every source is in the table
}

constexpr std::optional<PictureSourceDefinition> pictureSourceNamed(std::string_view name)
{
    for (auto const& definition : pictureSources) {
        if (definition.name == name)
            return definition;
    }
    return std::nullopt;
}

// Why a document has no picture, as `info --picture` says it: absent and broken are different things.
inline constexpr std::string_view noEmbeddedPicture = "no embedded picture";
inline constexpr std::string_view engineOutOfTime = "the engine ran out of time";
inline constexpr std::string_view engineFailed = "the engine failed";

// The source that gave the picture, or why none did.
struct PictureChoice {
    std::optional<PictureSource> source;
    std::string_view error;
};
