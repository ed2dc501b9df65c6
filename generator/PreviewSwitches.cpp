// The page's script switches.
// FIXME: switches are not filled yet; the template's defaults apply.
#include "GeneratePreviewForURL.h"

using namespace vs;

void fillDoubleClickMarkers(std::string&, Dictionary const&) { }
void fillSectionSwitches(std::string&, Dictionary const&, RecordList const*, RecordList const*, RecordList const*) { }
