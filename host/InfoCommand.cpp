// vistrel info [-c TYPE] FILE [--json] [--picture] [--preflight]: the document's metadata facts, as text
// for a person or as JSON.
#include "BundleLoader.h"
#include "Commands.h"
#include "DocumentInfo.h"

#include "platform/core/Json.h"

#include <iostream>
#include <memory>

namespace host {

namespace {

using CopyDocumentInfo = char* (*)(char const* path, char const* contentType, unsigned options);
using FreeDocumentInfo = void (*)(char* info);

std::string textOf(vs::Dictionary const& record, char const* key)
{
    auto const* value = vs::find(record, key);
    if (!value)
        return {};
    if (auto const* text = value->string())
        return *text;
    if (value->isNumber())
        return vs::jsonFromValue(*value);
    return {};
}

// "name (detail, detail)" with the details that are present.
std::string line(std::string const& name, std::vector<std::string> const& details)
{
    std::string text = name;
    std::string joined;
    for (auto const& detail : details) {
        if (detail.empty())
            continue;
        joined += joined.empty() ? "" : ", ";
        joined += detail;
    }
    if (!joined.empty())
        text += "  (" + joined + ")";
    return text;
}

std::string colourValues(vs::Dictionary const& swatch)
{
    static char const* const keys[] = { "red", "green", "blue", "cyan", "magenta", "yellow", "black", "gray", "L", "A", "B" };
    std::string text;
    for (char const* key : keys) {
        auto value = textOf(swatch, key);
        if (value.empty())
            continue;
        text += text.empty() ? "" : " ";
        text += std::string(key) + "=" + value;
    }
    return text;
}

vs::Array const& listOf(vs::Dictionary const& info, char const* key)
{
    static vs::Array const none;
    auto const* value = vs::find(info, key);
    return value && value->array() ? *value->array() : none;
}

void printList(std::ostream& out, char const* title, vs::Array const& records,
    std::string (*describe)(vs::Dictionary const&))
{
    out << title << " (" << records.size() << ")" << (records.empty() ? "" : ":") << "\n";
    for (auto const& record : records) {
        if (auto const* dictionary = record.dictionary())
            out << "  " << describe(*dictionary) << "\n";
    }
}

void printText(std::ostream& out, vs::Dictionary const& info)
{
    auto flag = [&](char const* key) {
        auto const* value = vs::find(info, key);
        return value && value->boolValue() ? "yes" : "no";
    };
    out << "File: " << textOf(info, "file") << "\n";
    out << "Content type: " << textOf(info, "contentType") << "\n";
    out << "Metadata: " << flag("hasMetadata") << "\n";
    out << "PDF compatible: " << flag("pdfCompatible") << "\n";
    auto creator = textOf(info, "creatorTool");
    out << "Creator tool: " << (creator.empty() ? "-" : creator) << "\n";
    if (auto const* source = vs::find(info, "pictureSource")) {
        auto const* size = vs::find(info, "pictureSize");
        if (source->string() && size && size->array() && size->array()->size() == 2)
            out << "Picture: " << *source->string() << ", " << vs::jsonFromValue((*size->array())[0]) << " x "
                << vs::jsonFromValue((*size->array())[1]) << " points\n";
        else
            out << "Picture: none\n";
    }
    printList(out, "Fonts", listOf(info, "fonts"), [](vs::Dictionary const& font) {
        auto name = textOf(font, "fontName");
        return line(name.empty() ? "(no name)" : name,
            { textOf(font, "fontFamily"), textOf(font, "fontType"), textOf(font, "fontFileName") });
    });
    printList(out, "Links", listOf(info, "images"), [](vs::Dictionary const& image) {
        return line(textOf(image, "imageName"), { textOf(image, "imagePath") });
    });
    printList(out, "Swatches", listOf(info, "swatches"), [](vs::Dictionary const& swatch) {
        return line(textOf(swatch, "swatchName"),
            { textOf(swatch, "segment"), textOf(swatch, "type"), textOf(swatch, "mode"),
                textOf(swatch, "tint").empty() ? "" : "tint " + textOf(swatch, "tint"), colourValues(swatch) });
    });
    // Preflight answers, where asked for: "not installed" fonts, links missing or found elsewhere.
    auto isFalse = [](vs::Dictionary const& record, char const* key) {
        auto const* value = vs::find(record, key);
        return value && value->isBool() && !value->boolValue();
    };
    if (vs::find(info, "missingFonts")) {
        out << "Missing fonts: " << textOf(info, "missingFonts") << "\n";
        for (auto const& font : listOf(info, "fonts")) {
            if (font.dictionary() && isFalse(*font.dictionary(), "installed"))
                out << "  not installed: " << textOf(*font.dictionary(), "fontName") << "\n";
        }
        out << "Missing links: " << textOf(info, "missingLinks") << "\n";
        for (auto const& image : listOf(info, "images")) {
            auto const* record = image.dictionary();
            if (!record)
                continue;
            if (isFalse(*record, "found"))
                out << "  missing: " << textOf(*record, "imagePath") << "\n";
            else if (textOf(*record, "foundPath") != textOf(*record, "imagePath"))
                out << "  found at: " << textOf(*record, "foundPath") << "  (linked as " << textOf(*record, "imagePath")
                    << ")\n";
        }
    }
}

}

int runInfo(Arguments const& arguments)
{
    std::optional<std::string> forcedType;
    std::optional<std::string> file;
    bool json = false;
    bool picture = false;
    bool preflight = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string const& argument = arguments[index];
        if (argument == "--json") {
            json = true;
        } else if (argument == "--picture") {
            picture = true;
        } else if (argument == "--preflight") {
            preflight = true;
        } else if (argument == "-c") {
            if (index + 1 >= arguments.size()) {
                report("-c needs a content type");
                return 2;
            }
            forcedType = arguments[++index];
        } else if (argument.size() > 1 && argument[0] == '-') {
            report("unknown option " + argument);
            return 2;
        } else if (file) {
            report("info takes one FILE");
            return 2;
        } else {
            file = pathFromArgument(argument);
        }
    }
    if (!file) {
        report("info needs a FILE");
        return 2;
    }
    if (!checkReadableFile(*file))
        return 1;
    auto contentType = resolveContentType(*file, forcedType);
    if (!contentType)
        return 1;

    std::string infoText;
    if (picture || preflight) {
        // The picture means decoding or rendering, preflight asking fontconfig: that is the
        // generator's work, through its bundle.
        std::string error;
        auto generator = Generator::forContentType(*contentType, error);
        if (!generator) {
            report(*file + ": " + error);
            return 1;
        }
        auto copyInfo = reinterpret_cast<CopyDocumentInfo>(generator->symbol("VistrelCopyDocumentInfoWithOptionsJSON"));
        auto freeInfo = reinterpret_cast<FreeDocumentInfo>(generator->symbol("VistrelFreeDocumentInfo"));
        if (!copyInfo || !freeInfo) {
            report(*file + ": the generator does not offer document information");
            return 1;
        }
        unsigned options
            = (picture ? VistrelDocumentInfoPicture : 0u) | (preflight ? VistrelDocumentInfoPreflight : 0u);
        std::unique_ptr<char, FreeDocumentInfo> info(copyInfo(file->c_str(), contentType->c_str(), options), freeInfo);
        if (!info) {
            report(*file + ": the generator gave no document information");
            return 1;
        }
        infoText = info.get();
    } else {
        // Only types a generator serves are documents we know how to read.
        if (!Generator::bundleForContentType(*contentType)) {
            report(*file + ": no generator for content type " + *contentType);
            return 1;
        }
        // The facts are the metadata parsers' alone, linked in here so that scripts asking about many
        // files pay for no image library and no bundle loading.
        infoText = vs::jsonFromObject(documentFacts(*file, *contentType));
    }
    if (json) {
        std::cout << infoText << "\n";
        return 0;
    }
    auto value = vs::valueFromJSON(infoText);
    if (!value || !value->dictionary()) {
        report(*file + ": the generator's document information is not a JSON object");
        return 1;
    }
    printText(std::cout, *value->dictionary());
    return 0;
}

}
