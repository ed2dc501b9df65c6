// PDF documents rendered whole: the first page, drawn straight at the size it is shown at,
// transparency kept. The engine (poppler) runs in a child process of its own (vistrel-pdf, beside
// this library) with the request's deadline and a memory limit: a PDF is a program of sorts (form
// XObjects nest, images inflate) and poppler cannot be interrupted inside our own process.
#pragma once

#include "platform/graphics/Image.h"
#include "platform/graphics/RenderBox.h"

#include <optional>
#include <string>
#include <vector>

namespace vs {

bool pdfEngineAvailable();
// The first page of the PDF file drawn for the box; null when the engine is missing, the file does
// not render, or the engine runs past the request's time or memory. The image's size in points is
// the page's size, and it keeps the file so that it is drawn again when shown at another size.
ImagePtr imageOfPDFFile(std::string const& path, RenderBox box = {});

// A font the document's pages use: its PostScript name (a subset's tag taken off), and whether the
// file embeds it.
struct PDFFont {
    std::string name;
    bool embedded { false };
};

// What the engine says of a document's pages, asked for in the same run that draws its picture.
struct PDFPages {
    std::vector<PDFFont> fonts;       // as pdffonts lists them, each name and embedding once
    int count { 0 };
    std::vector<Size> sizes;          // one per page listed, in points (0 x 0: the page has none)
    std::vector<ImagePtr> pictures;   // the first pages drawn for the strip; null where a page did not draw
};

// While one is open on a thread, the next PDF document drawn there (by imageOfPDFFile) also answers
// for its pages: their count and sizes, and the first stripPages of them drawn fitted into stripBox.
// The request's budget covers the run; scopes do not nest.
class PDFPagesRequest {
public:
    explicit PDFPagesRequest(int stripPages = 0, RenderBox stripBox = {});
    ~PDFPagesRequest();
    PDFPagesRequest(PDFPagesRequest const&) = delete;
    PDFPagesRequest& operator=(PDFPagesRequest const&) = delete;

    std::optional<PDFPages> const& pages() const { return m_pages; }

private:
    friend ImagePtr imageOfPDFFile(std::string const&, RenderBox);
    int m_stripPages;
    RenderBox m_stripBox;
    std::optional<PDFPages> m_pages;
};

}
