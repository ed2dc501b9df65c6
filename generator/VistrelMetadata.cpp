// Metadata text location and its parsers.
// FIXME: not yet built; every document reads as having no metadata.
#include "Vistrel.h"

using namespace vs;

std::optional<std::string> AuxilaryStringFromFileHandle(FileHandle&, CFStringRef) { return std::nullopt; }

std::unique_ptr<Scanner> AuxilaryScannerFromFileHandle(FileHandle& fileHandle, CFStringRef contentTypeUTI)
{
    auto text = AuxilaryStringFromFileHandle(fileHandle, contentTypeUTI);
    if (!text)
        return nullptr;
    return std::make_unique<Scanner>(std::move(*text));
}

std::optional<std::vector<std::string>> AuxilaryStringsFromFileHandle(FileHandle&) { return std::nullopt; }
std::int32_t CreatorVersionFromScanner(Scanner*) { return 0; }
std::optional<RecordList> ParseFontsFromAuxilaryScanner(Scanner* scanner) { return scanner ? std::optional<RecordList>(RecordList {}) : std::nullopt; }
std::optional<RecordList> ParseImagesFromAuxilaryScanner(Scanner* scanner) { return scanner ? std::optional<RecordList>(RecordList {}) : std::nullopt; }
std::optional<RecordList> ParseColorsFromAuxilaryScanner(Scanner* scanner, CFStringRef) { return scanner ? std::optional<RecordList>(RecordList {}) : std::nullopt; }
ImagePtr PreviewImageFromAuxilaryScanner(Scanner*) { return nullptr; }
std::optional<std::string> PreviewImageStringFromAuxilaryScanner(Scanner*) { return std::nullopt; }
std::optional<std::string> CreatorToolFromAuxilaryScanner(Scanner*) { return std::nullopt; }
bool PDFCompatibleFromAuxiliaryScanner(Scanner*) { return false; }
