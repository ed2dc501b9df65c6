// The PDF engine module (libvistrel_pdf.so): poppler-glib rendering the first page into a cairo
// ARGB32 surface. poppler's own messages are silenced: they are for us, not for the person who
// asked for a thumbnail.
#include "platform/graphics/Pdf.h"

#include <dlfcn.h>
#include <glib.h>
#include <mutex>
#include <poppler.h>

#include <algorithm>
#include <cmath>

namespace {

void dropLogMessage(gchar const*, GLogLevelFlags, gchar const*, gpointer) { }

// poppler core reports parse errors through a callback of its own that prints to stderr by default;
// poppler-glib offers no way to set it, so the exported C++ function is looked up by its name.
enum class PopplerErrorCategory : int { };
void dropPopplerError(PopplerErrorCategory, long long, char const*) { }

void silencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_handler("Poppler", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION), dropLogMessage, nullptr);
        using SetErrorCallback = void (*)(void (*)(PopplerErrorCategory, long long, char const*));
        if (auto set = reinterpret_cast<SetErrorCallback>(dlsym(RTLD_DEFAULT, "_Z16setErrorCallbackPFv13ErrorCategoryxPKcE")))
            set(dropPopplerError);
    });
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}

extern "C" __attribute__((visibility("default"))) cairo_surface_t* VistrelPDFRenderFirstPage(char const* path,
    double maximumPixels, double maximumDimension, double* pageWidth, double* pageHeight)
{
    silencePoppler();
    GError* error = nullptr;
    // File URIs need an absolute path; a document named relative to the current folder is one too.
    gchar* absolute = g_canonicalize_filename(path, nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, &error);
    g_free(absolute);
    if (!uri) {
        g_clear_error(&error);
        return nullptr;
    }
    std::unique_ptr<PopplerDocument, ObjectUnref> document(poppler_document_new_from_file(uri, nullptr, &error));
    g_free(uri);
    g_clear_error(&error);
    if (!document || poppler_document_get_n_pages(document.get()) < 1)
        return nullptr;
    std::unique_ptr<PopplerPage, ObjectUnref> page(poppler_document_get_page(document.get(), 0));
    if (!page)
        return nullptr;
    double width = 0, height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    if (!(width >= 1) || !(height >= 1) || !std::isfinite(width) || !std::isfinite(height))
        return nullptr;
    double scale = std::min({ 1.0, maximumDimension / width, maximumDimension / height, std::sqrt(maximumPixels / (width * height)) });
    int pixelsWide = std::max(1, int(std::ceil(width * scale))), pixelsHigh = std::max(1, int(std::ceil(height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* context = cairo_create(surface);
    cairo_scale(context, pixelsWide / width, pixelsHigh / height);
    poppler_page_render(page.get(), context);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    *pageWidth = width;
    *pageHeight = height;
    return surface;
}
