// The preview's page strip: every page of a document of several pages, in order, up to a limit,
// drawn at the size the strip shows them.
#include "GeneratePreviewForURL.h"

#include "DocumentPages.h"
#include "NSImage-AIPreviewExtensions.h"
#include "PageText.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace vs;

namespace {

// The size a page picture is shown at in the strip: fitted into its box, never enlarged beyond it (a
// raster thumbnail smaller than the box keeps its size).
Size stripSize(Size size)
{
    float scale = std::min({ 1.0f, pageStripBox / size.width, pageStripBox / size.height });
    return Size { std::max(1.0f, scale * size.width), std::max(1.0f, scale * size.height) };
}

// A decoded thumbnail drawn down to the strip's pixels at once: fifty of them at the size they were
// decoded at could hold gigabytes.
ImagePtr drawnForStrip(Image const& decoded, double scale)
{
    Size size = decoded.size();
    if (!(size.width > 0) || !(size.height > 0))
        return nullptr;
    Size shown = stripSize(size);
    auto pixels = Image::withSize(Size { float(std::ceil(shown.width * scale)), float(std::ceil(shown.height * scale)) });
    if (!pixels)
        return nullptr;
    Size target = pixels->size();
    pixels->draw(decoded, Rect { 0, 0, target.width, target.height }, Rect { 0, 0, size.width, size.height }, CompositingOperation::Copy, 1.0f);
    pixels->setSize(shown);
    return pixels;
}

// "3 pages", and the size in millimetres (with the paper's name) when every page has the same one.
std::string pagesSummary(PageStrip const& strip)
{
    std::string text = std::to_string(strip.count) + " pages";
    bool oneSize = !strip.sizes.empty() && std::int64_t(strip.sizes.size()) == strip.count;
    for (auto const& size : strip.sizes)
        oneSize = oneSize && size.width > 0 && size.height > 0 && size == strip.sizes.front();
    if (!oneSize)
        return text;
    Size const size = strip.sizes.front();
    auto millimetres = [](float points) { return std::to_string(std::lround(points * 25.4 / 72)); };
    text += " \u00b7 " + millimetres(size.width) + " \u00d7 " + millimetres(size.height) + " mm";
    if (auto paper = paperName(size); !paper.empty())
        text += " " + paper;
    return text;
}

}

std::optional<PageStrip> pageStripOf(std::optional<PDFPages> const& drawn, Scanner* metadata, bool inDesign, double scale)
{
    PageStrip strip;
    if (drawn) {
        strip.count = drawn->count;
        strip.sizes = drawn->sizes;
        for (std::size_t index = 0; index < drawn->pictures.size(); ++index)
            strip.pictures.push_back(drawn->pictures[index]);
    } else if (inDesign) {
        // The thumbnails InDesign keeps, one per page it saved a preview for; a page without one is
        // listed without a picture. The count is the document's own, else the last page that has one.
        auto thumbnails = PageThumbnailsFromAuxilaryScanner(metadata);
        auto pages = PagesFromAuxilaryScanner(metadata);
        std::int64_t lastNumbered = 0;
        for (auto const& thumbnail : thumbnails)
            lastNumbered = std::max(lastNumbered, thumbnail.pageNumber);
        strip.count = pages.count.value_or(lastNumbered);
        strip.sizes = pages.sizes;
        // One page is the main picture alone: nothing is decoded for it.
        if (strip.count < 2)
            return std::nullopt;
        std::int64_t const shown = std::min<std::int64_t>(strip.count, maximumStripPages);
        strip.pictures.resize(std::size_t(std::max<std::int64_t>(shown, 0)));
        for (auto const& thumbnail : thumbnails) {
            if (thumbnail.pageNumber > shown || strip.pictures[std::size_t(thumbnail.pageNumber - 1)])
                continue;
            if (ImagePtr decoded = imageWithBase64String(&thumbnail.base64))
                strip.pictures[std::size_t(thumbnail.pageNumber - 1)] = drawnForStrip(*decoded, scale);
        }
    }
    if (strip.count < 2)
        return std::nullopt;
    return strip;
}

void fillPageStrip(std::string& page, std::optional<PageStrip> const& strip, PreviewAttachments& attachments, double scale)
{
    if (!strip) {
        replaceMarker(page, "<vs_pageStripStyle/>", "");
        replaceMarker(page, "<vs_pageStrip/>", "");
        return;
    }
    replaceMarker(page, "<vs_pageStripStyle/>",
        "\n<style>\n"
        "  /* The pages, in a strip that scrolls sideways; it takes the keyboard's focus to scroll. */\n"
        "  #pageStrip { margin-top: 16px; background: var(--card); border-radius: 10px; box-shadow: var(--shadow); padding: 10px 12px 12px; }\n"
        "  #pageStrip h2 { margin: 0 0 8px; font-size: 14px; font-weight: 600; }\n"
        "  #pageStrip h2 .count { color: var(--muted); font-weight: 400; }\n"
        "  #pageStrip .pages { display: flex; gap: 12px; align-items: flex-end; overflow-x: auto; margin: 0; padding: 4px 2px 6px; list-style: none; }\n"
        "  #pageStrip .pages:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }\n"
        "  #pageStrip li { flex: none; text-align: center; }\n"
        "  #pageStrip img { display: block; background: #fff; box-shadow: 0 1px 3px rgba(0, 0, 0, .18); }\n"
        "  #pageStrip .noPicture { display: flex; align-items: center; justify-content: center; width: 90px; height: 120px;\n"
        "    border: 1px dashed var(--keyline); color: var(--muted); font-size: 12px; }\n"
        "  #pageStrip .number { margin-top: 4px; color: var(--muted); font-size: 12px; }\n"
        "  #pageStrip .more { margin: 6px 0 0; color: var(--muted); font-size: 13px; }\n"
        "</style>");
    std::string html = "\n<section id=\"pageStrip\" aria-labelledby=\"pageStripTitle\">\n"
                       "  <h2 id=\"pageStripTitle\">Pages <span class=\"count\">"
        + std::to_string(strip->count)
        + "</span></h2>\n"
          "  <ol class=\"pages\" tabindex=\"0\" aria-labelledby=\"pageStripTitle\">\n";
    for (std::size_t index = 0; index < strip->pictures.size(); ++index) {
        std::string number = std::to_string(index + 1);
        auto const& picture = strip->pictures[index];
        std::optional<std::string> data = picture ? picture->tiffRepresentation(scale) : std::nullopt;
        html += "    <li>";
        if (data) {
            std::string name = "Page" + number + ".tiff";
            attachments.add(name, *data);
            // Whole CSS pixels no larger than the picture's points, so that its pixels always cover them.
            auto shown = [](float points) { return std::to_string(std::max(1L, long(std::floor(points + 0.01f)))); };
            html += "<img src=\"cid:" + name + "\" alt=\"Page " + number + "\" width=\"" + shown(picture->size().width)
                + "\" height=\"" + shown(picture->size().height) + "\">";
        } else {
            html += "<div class=\"noPicture\">No picture</div>";
        }
        html += "<div class=\"number\">" + number + "</div></li>\n";
    }
    html += "  </ol>\n";
    if (auto more = strip->count - std::int64_t(strip->pictures.size()); more > 0)
        html += "  <p class=\"more\">and " + std::to_string(more) + (more == 1 ? " more page" : " more pages") + "</p>\n";
    html += "</section>";
    // The summary line, filled when the page has loaded, starts with the pages: the page's own script
    // leaves it alone for a document of one page.
    html += "\n<script>\nwindow.addEventListener('load', function () {\n"
            "  var line = document.getElementById('summary');\n"
            "  if (!line) return;\n"
            "  var part = document.createElement('a');\n"
            "  part.href = '#pageStrip';\n"
            "  part.textContent = '"
        + pagesSummary(*strip)
        + "';\n"
          "  line.insertBefore(part, line.firstChild);\n"
          "});\n</script>";
    replaceMarker(page, "<vs_pageStrip/>", html);
}
