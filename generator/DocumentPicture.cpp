// The picture a preview request would pick, as document facts. Finding it may decode an embedded
// picture or render the whole document, so only the bundle's options entry point asks for it.
#include "DocumentInfo.h"

#include "DocumentPages.h"

#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/graphics/Pdf.h"

using namespace vs;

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
        picture ? Value(Array { Value(double(picture->size().width)), Value(double(picture->size().height)) })
                : Value());
    object.emplace_back("pictureError", picture ? Value() : Value(std::string(choice.error)));
    if (auto const& pages = pagesRequest.pages()) {
        std::vector<Size> sizes;
        for (auto const& size : pages->sizes) {
            if (size.width > 0 && size.height > 0)
                sizes.push_back(size);
        }
        setPageFacts(object, pages->count, sizes);
    }
}
