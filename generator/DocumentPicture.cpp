// The picture a preview request would pick, as document facts. Finding it may decode an embedded
// picture or render the whole document, so only the bundle's options entry point asks for it.
#include "DocumentInfo.h"
#include "DocumentPages.h"
#include "DscComments.h"

#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/Pdf.h"

#include <algorithm>
#include <cmath>

using namespace vs;

namespace {

Value* member(OrderedObject& object, std::string const& key)
{
    for (auto& [name, value] : object) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// Where the metadata gives no font list at all, the fonts the PDF's pages use stand in.
void setFontsFromPDF(OrderedObject& object, std::vector<PDFFont> const& fonts)
{
    Value* rows = member(object, "fonts");
    Value* faces = member(object, "fontFaces");
    if (!rows || !faces || !rows->isNull() || fonts.empty())
        return;
    Array familyRows, faceRecords;
    for (auto& record : FontRecordsFromPDFFonts(fonts, true))
        familyRows.emplace_back(std::move(record));
    for (auto& record : FontRecordsFromPDFFonts(fonts, false))
        faceRecords.emplace_back(std::move(record));
    *rows = Value(std::move(familyRows));
    *faces = Value(std::move(faceRecords));
}

}

RecordList FontRecordsFromPDFFonts(std::vector<PDFFont> const& fonts, bool onePerFamily)
{
    // One record per font, its family the name up to its first hyphen (as PostScript comments' fonts
    // are read), "embedded" saying whether the file carries it.
    RecordList records;
    std::vector<std::string> families;
    for (auto const& font : fonts) {
        std::string const family = font.name.substr(0, font.name.find('-'));
        if (onePerFamily) {
            if (std::find(families.begin(), families.end(), family) != families.end())
                continue;
            families.push_back(family);
        }
        records.push_back(Dictionary { { "fontName", Value(xmlEscapedText(font.name)) },
            { "fontFamily", Value(xmlEscapedText(family)) }, { "embedded", Value(font.embedded) } });
    }
    return records;
}

bool documentIsPDF(std::string const& path, std::string const& contentType)
{
    if (!VSutiIsIllustrator(&contentType))
        return false;
    FileHandle handle = FileHandle::forReadingAtPath(path);
    return pdfHeaderOffset(handle.readDataOfLength(1024)).has_value();
}

void appendPDFFonts(OrderedObject& object, std::string const& path)
{
    Value const* fonts = member(object, "fonts");
    Value const* count = member(object, "pageCount");
    if (!(fonts && fonts->isNull()) && !(count && count->isNull()))
        return;
    RequestBudget budget(256.0 * 256.0);
    PDFPagesRequest request;
    // The smallest drawing: the engine lists the fonts in the run that draws the first page.
    ImagePtr picture = imageOfPDFFile(path, RenderBox { 16, 16, 1 });
    if (auto const& pages = request.pages()) {
        setFontsFromPDF(object, pages->fonts);
        // The same run counted the pages: where the metadata does not say, that is the answer.
        if (count && count->isNull()) {
            std::vector<Size> sizes;
            for (auto const& size : pages->sizes) {
                if (size.width > 0 && size.height > 0)
                    sizes.push_back(size);
            }
            setPageFacts(object, pages->count, sizes);
        }
    }
}

void appendPictureFacts(OrderedObject& object, std::string const& path, std::string const& contentType)
{
    RequestBudget budget(256.0 * 256.0);
    Dictionary settings = VSUserDefaults();
    auto const* threshold = find(settings, preferEmbeddedPreviewForPreviewFileSizeThreshold);
    URL url { path };
    std::string type = contentType;
    PictureChoice choice;
    // A document drawn by the PDF engine says how many pages it has and how large each is, in the
    // same run: these replace what the metadata said.
    PDFPagesRequest pagesRequest;
    // A zero box leaves the picture at its natural size.
    ImagePtr picture = VSImageFromInfoWithSource(&url, &type, nullptr, 0, 0,
        VSFileSizeThresholdFromMegabytes(threshold ? threshold->floatValue() : 0.0f), true, &choice);
    object.emplace_back("pictureSource",
        picture && choice.source ? Value(std::string(definitionOf(*choice.source).name)) : Value());
    object.emplace_back("pictureSize",
        picture ? Value(Array { Value(std::round(double(picture->size().width) * 100) / 100),
                      Value(std::round(double(picture->size().height) * 100) / 100) })
                : Value());
    object.emplace_back("pictureError", picture ? Value() : Value(std::string(choice.error)));
    if (auto const& pages = pagesRequest.pages()) {
        std::vector<Size> sizes;
        for (auto const& size : pages->sizes) {
            if (size.width > 0 && size.height > 0)
                sizes.push_back(size);
        }
        setPageFacts(object, pages->count, sizes);
        setFontsFromPDF(object, pages->fonts);
    }
}
