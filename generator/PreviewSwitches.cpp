// The page's script switches: double clicks, then the sections, the swatch segment and the picture's
// background, each handed to the template's script as a short statement in place of its marker.
#include "GeneratePreviewForURL.h"
#include "PageText.h"
#include "VistrelUtilities.h"

#include <cmath>
#include <cstdio>

using namespace vs;

namespace {

Value const& settingFor(Dictionary const& settings, char const* key)
{
    static Value const none;
    auto const* value = find(settings, key);
    return value ? *value : none;
}

bool holdsRecords(RecordList const* list) { return list && !list->empty(); }

char const* scriptBoolean(bool value) { return value ? " true " : " false "; }

}

// A setting's text inside a single-quoted script string. Plain names pass unchanged; a quote, a
// backslash or markup characters cannot end the string or the script element.
std::string scriptStringText(std::string const& text)
{
    std::string escaped;
    for (unsigned char character : text) {
        if (character == '\\' || character == '\'' || character == '"' || character == '<' || character == '>'
            || character == '&' || character < 0x20 || character == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", character);
            escaped += buffer;
        } else {
            escaped += char(character);
        }
    }
    return escaped;
}

void fillDoubleClickMarkers(std::string& page, Dictionary const& settings)
{
    unsigned doubleClickTime = settingFor(settings, warnAboutDoubleClicksInPreview).boolValue() ? 1000u : 0u;
    replaceMarker(page, "/*vs_setDoubleClickTime*/", "doubleClickTime = " + std::to_string(doubleClickTime) + ";");
    replaceMarker(page, "/*vs_clickMonitor*/",
        "var code;if (!e) var e = window.event;if (e.keyCode) code = e.keyCode;else if (e.which) code = e.which;"
        "if ( e.metaKey || e.altKey || e.ctrlKey || e.shiftKey ) return;");
    // Ctrl is the modifier a Linux keyboard has where the command key would be; the click monitor
    // above already lets it (and the other modifiers) through without the message.
    replaceMarker(page, "<vs_doubleClickMessage/>",
        "Click again to open document<br><small>Hold down Ctrl to prevent double-clicking</small>");
}

void fillPictureMarker(std::string& page, Image const* picture)
{
    bool blank = picture && isOneColor(*picture);
    replaceMarker(page, "/*vs_pictureIsBlank*/", blank ? "pictureIsBlank = true;" : "pictureIsBlank = false;");
    // The picture's pixels for the page's summary: an embedded picture's own (a small thumbnail stays
    // small however large the page shows it), a drawn one's as drawn for the page.
    std::string size = "pictureSize = null;";
    if (picture) {
        long width = picture->isVector() ? std::lround(picture->size().width) : picture->pixelsWide();
        long height = picture->isVector() ? std::lround(picture->size().height) : picture->pixelsHigh();
        size = "pictureSize = [" + std::to_string(width) + ", " + std::to_string(height) + "];";
    }
    replaceMarker(page, "/*vs_pictureSize*/", size);
}

void fillSectionSwitches(std::string& page, Dictionary const& settings, RecordList const* fonts, RecordList const* images,
    RecordList const* swatches)
{
    bool anyRecords = holdsRecords(fonts) || holdsRecords(images) || holdsRecords(swatches);
    replaceMarker(page, "/*vs_fileInfoVisibility*/", "showFileInfo = true;");
    replaceMarker(page, "/*vs_vspInfoVisibility*/", "showVSPInfo = false;");
    replaceMarker(page, "/*vs_fileUsageVisibility*/", anyRecords ? "setFileUsageVisible( true );" : "setFileUsageVisible( false );");
    replaceMarker(page, "/*vs_fontsVisibility*/", std::string("setElementVisible( 'sectionFonts', ") + scriptBoolean(holdsRecords(fonts)) + " );");
    replaceMarker(page, "/*vs_imagesVisibility*/", std::string("setElementVisible( 'sectionImages', ") + scriptBoolean(holdsRecords(images)) + " );");
    replaceMarker(page, "/*vs_colorsVisibility*/", std::string("setElementVisible( 'sectionColors', ") + scriptBoolean(holdsRecords(swatches)) + " );");
    // Which lists the document gives an answer for: one without is unknown, not empty.
    replaceMarker(page, "/*vs_knownLists*/",
        std::string("knownLists = { sectionFonts:") + scriptBoolean(fonts != nullptr) + ", sectionImages:"
            + scriptBoolean(images != nullptr) + ", sectionColors:" + scriptBoolean(swatches != nullptr) + "};");
    // Which lists the settings show: a list left out is not a document without any.
    auto shown = [&settings](char const* key) { return scriptBoolean(settingFor(settings, key).boolValue()); };
    replaceMarker(page, "/*vs_listedSections*/",
        std::string("listedSections = { sectionFonts:") + shown(showFontsInPreview) + ", sectionImages:"
            + shown(showImageLinksInPreview) + ", sectionColors:" + shown(showColorSwatchesInPreview) + "};");

    bool hasPlates = false;
    if (swatches) {
        for (auto const& swatch : *swatches) {
            auto segment = stringFor(swatch, "segment");
            if (segment == "Plate" || segment == "PlateAndColor") {
                hasPlates = true;
                break;
            }
        }
    }
    if (hasPlates) {
        bool colorMode = settingFor(settings, illustratorColorSwatchModeInPreview).intValue() == 2;
        replaceMarker(page, "/*vs_colorSegment*/", std::string("setColorSegment('") + (colorMode ? "Color" : "Plate") + "');");
        replaceMarker(page, "/*vs_colorInfoSegmentVisibility*/", "");
    } else {
        replaceMarker(page, "/*vs_colorSegment*/", "");
        replaceMarker(page, "/*vs_colorInfoSegmentVisibility*/", "document.getElementById('colorInfoSegment').style.display = 'none';");
    }

    auto const* backgroundName = settingFor(settings, imageBackgroundColorName).string();
    replaceMarker(page, "/*vs_setImageBackgroundColorName*/",
        "setPreviewBackgroundWithColorName('" + scriptStringText(backgroundName ? *backgroundName : std::string()) + "');");
}
