// Font, image-link and swatch rows of the page.
// FIXME: rows are not built yet; the sections stay empty.
#include "GeneratePreviewForURL.h"

using namespace vs;

void buildFontRows(std::string&, Scanner&, RecordList const&, Dictionary const&) { }
void buildImageRows(std::string&, Scanner&, RecordList const&, PreviewAttachments&) { }
void buildColorRows(std::string&, Scanner&, RecordList const&, PreviewAttachments&) { }
