// PDF documents rendered whole: the first page, drawn straight at the size it is shown at,
// transparency kept. The engine (poppler) runs in a child process of its own (vistrel-pdf, beside
// this library) with the request's deadline and a memory limit: a PDF is a program of sorts (form
// XObjects nest, images inflate) and poppler cannot be interrupted inside our own process.
#pragma once

#include "platform/graphics/Image.h"
#include "platform/graphics/RenderBox.h"

#include <string>

namespace vs {

bool pdfEngineAvailable();
// The first page of the PDF file drawn for the box; null when the engine is missing, the file does
// not render, or the engine runs past the request's time or memory. The image's size in points is
// the page's size, and it keeps the file so that it is drawn again when shown at another size.
ImagePtr imageOfPDFFile(std::string const& path, RenderBox box = {});

}
