// The facts `vistrel info` reports about a document, as an ordered JSON object.
#pragma once

#include "platform/core/Json.h"

#include <string>

// What the metadata says: type, metadata present, PDF content, creator tool, fonts, links, swatches.
vs::OrderedObject documentFacts(std::string const& path, std::string const& contentType);
// A malloc'd copy of the object's JSON text; null when memory ran out.
char* copyJSON(vs::OrderedObject const& object);

// What the generator bundle adds to the facts, on request (the picture and preflight load image
// libraries and fontconfig, so the facts alone never do).
enum VistrelDocumentInfoOption : unsigned { VistrelDocumentInfoPicture = 1, VistrelDocumentInfoPreflight = 2 };
// "pictureSource" and "pictureSize": the picture a preview would show.
void appendPictureFacts(vs::OrderedObject& object, std::string const& path, std::string const& contentType);
// "installed" in each font record, "found" and "foundPath" in each image record, then the counts
// "missingFonts" and "missingLinks". Links are looked for as the preview page looks for them.
void appendPreflightFacts(vs::OrderedObject& object, std::string const& path);
