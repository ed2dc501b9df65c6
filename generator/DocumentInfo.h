// The facts `vistrel info` reports about a document, as an ordered JSON object.
#pragma once

#include "platform/core/Json.h"

#include <string>

// What the metadata says: type, metadata present, PDF content, creator tool, fonts, links, swatches.
vs::OrderedObject documentFacts(std::string const& path, std::string const& contentType);
// A malloc'd copy of the object's JSON text; null when memory ran out.
char* copyJSON(vs::OrderedObject const& object);
