// PDF documents rendered whole: the first page at its natural size (1 point = 1 pixel), transparency
// kept. The engine (poppler) is a module of its own, loaded on first use.
#pragma once

#include "platform/graphics/Image.h"

#include <string>

namespace vs {

bool pdfEngineAvailable();
// The first page of the PDF file; null when the engine is missing or the file does not render.
// Pages larger than the render limits are rendered at a smaller scale; the image keeps the page's
// size in points.
ImagePtr imageOfPDFFile(std::string const& path);

// The engine module's one entry point: an ARGB32 surface of the first page at a scale that keeps it
// within maximumPixels and maximumDimension, with the page's size in points, or null.
using PDFRenderFunction = cairo_surface_t* (*)(char const* path, double maximumPixels, double maximumDimension,
    double* pageWidth, double* pageHeight);
constexpr char const* pdfRenderFunctionName = "VistrelPDFRenderFirstPage";

// Renders of whole documents are bounded so that one giant page cannot take the memory: the longer
// side at most 8192 pixels and at most 32 million pixels in all.
constexpr double maximumRenderDimension = 8192;
constexpr double maximumRenderPixels = 32'000'000;

}
