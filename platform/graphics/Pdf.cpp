// The in-library side of PDF rendering: finds the engine module beside this library and calls it.
#include "platform/graphics/Pdf.h"

#include <dlfcn.h>
#include <mutex>

namespace vs {

namespace {

PDFRenderFunction loadEngine()
{
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&loadEngine), &info) || !info.dli_fname)
        return nullptr;
    std::string folder = info.dli_fname;
    auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    void* module = dlopen((folder + "/" VISTREL_PDF_ENGINE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return nullptr;
    // The module stays loaded for the life of the process.
    return reinterpret_cast<PDFRenderFunction>(dlsym(module, pdfRenderFunctionName));
}

PDFRenderFunction engine()
{
    static std::once_flag once;
    static PDFRenderFunction function = nullptr;
    std::call_once(once, [] { function = loadEngine(); });
    return function;
}

}

bool pdfEngineAvailable()
{
    return engine() != nullptr;
}

ImagePtr imageOfPDFFile(std::string const& path)
{
    PDFRenderFunction render = engine();
    if (!render)
        return nullptr;
    double width = 0, height = 0;
    SurfacePtr surface(render(path.c_str(), maximumRenderPixels, maximumRenderDimension, &width, &height));
    ImagePtr image = Image::withSurface(std::move(surface));
    if (!image || !(width > 0) || !(height > 0))
        return nullptr;
    image->setSize(Size { float(width), float(height) });
    return image;
}

}
