// The PDF engine (vistrel-pdf): poppler-glib rendering the first page of the PDF open on standard
// input into a cairo ARGB32 surface, written to standard output after a header line.
//   vistrel-pdf BOX_WIDTH BOX_HEIGHT SCALE
// The page is fitted into the box (in points; 0 0 for its natural size) and drawn at SCALE pixels
// per point. It runs as a child of the library, which limits its memory and kills it at the
// request's deadline; poppler's own messages are silenced, they are for us, not for the person who
// asked for a thumbnail.
#include "platform/graphics/Pdf.h"

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <glib.h>
#include <memory>
#include <poppler.h>
#include <unistd.h>

namespace {

void dropLogMessage(gchar const*, GLogLevelFlags, gchar const*, gpointer) { }

// poppler core reports parse errors through a callback of its own that prints to stderr by default;
// poppler-glib offers no way to set it, so the exported C++ function is looked up by its name.
enum class PopplerErrorCategory : int { };
void dropPopplerError(PopplerErrorCategory, long long, char const*) { }

void silencePoppler()
{
    g_log_set_handler("Poppler", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION), dropLogMessage, nullptr);
    using SetErrorCallback = void (*)(void (*)(PopplerErrorCategory, long long, char const*));
    if (auto set = reinterpret_cast<SetErrorCallback>(dlsym(RTLD_DEFAULT, "_Z16setErrorCallbackPFv13ErrorCategoryxPKcE")))
        set(dropPopplerError);
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

bool number(char const* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value >= 0;
}

bool writeAll(void const* data, std::size_t size)
{
    auto const* bytes = static_cast<char const*>(data);
    while (size > 0) {
        ssize_t count = ::write(1, bytes, size);
        if (count <= 0)
            return false;
        bytes += count;
        size -= std::size_t(count);
    }
    return true;
}

}

int main(int argc, char** argv)
{
    double boxWidth = 0, boxHeight = 0, scale = 1;
    if (argc != 4 || !number(argv[1], boxWidth) || !number(argv[2], boxHeight) || !number(argv[3], scale) || !(scale > 0))
        return 2;
    silencePoppler();
    GError* error = nullptr;
    // The document is the file open on standard input; poppler takes the descriptor over.
    std::unique_ptr<PopplerDocument, ObjectUnref> document(poppler_document_new_from_fd(0, nullptr, &error));
    g_clear_error(&error);
    if (!document || poppler_document_get_n_pages(document.get()) < 1)
        return 1;
    std::unique_ptr<PopplerPage, ObjectUnref> page(poppler_document_get_page(document.get(), 0));
    if (!page)
        return 1;
    double width = 0, height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    if (!(width >= 1) || !(height >= 1) || !std::isfinite(width) || !std::isfinite(height))
        return 1;
    auto [pixelsWide, pixelsHigh] = vs::renderPixelSize(width, height, vs::RenderBox { float(boxWidth), float(boxHeight), scale });
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return 1;
    cairo_t* context = cairo_create(surface);
    cairo_scale(context, pixelsWide / width, pixelsHigh / height);
    poppler_page_render(page.get(), context);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    char header[128];
    int length = std::snprintf(header, sizeof header, vs::pdfEngineHeaderFormat, width, height, pixelsWide, pixelsHigh);
    if (!writeAll(header, std::size_t(length)))
        return 1;
    unsigned char const* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixelsHigh; ++y) {
        if (!writeAll(data + std::size_t(y) * std::size_t(stride), std::size_t(pixelsWide) * 4))
            return 1;
    }
    return 0;
}
