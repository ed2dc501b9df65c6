// The facts `vistrel info` reports about a document, as an ordered JSON object.
#pragma once

#include "platform/core/Json.h"

#include <optional>
#include <string>

// What the metadata says: type, metadata present, PDF content, creator tool, fonts, links, swatches,
// and a "warning" when the file is plainly not a document of its type. Text from the document is as a
// person reads it: its XML references ("R&amp;D") decoded.
vs::OrderedObject documentFacts(std::string const& path, std::string const& contentType);
// The same facts before that: no warning, and document text as the metadata writes it.
vs::OrderedObject documentFactsAsWritten(std::string const& path, std::string const& contentType);
// Decodes the XML references in the document's text of the facts: the creator tool and every text
// of the font, link and swatch records. What preflight added ("foundPath") is a path here and stays.
void decodeDocumentText(vs::OrderedObject& object);

// Why a file that gives little is not the document its name says, or nothing: "not an Illustrator
// file: neither PDF nor PostScript" for one named as Illustrator's whose bytes are neither, "not
// PostScript" for an EPS, "not an InDesign interchange document" for a .inx whose bytes are not one
// (XML without InDesign's "<?aid" instruction: another program's XML), "looks
// empty or damaged: no metadata and no picture found" for one without either. pictureFound says
// whether a preview found its picture; without it only what the bytes show for certain counts (an
// empty file; an InDesign file, whose picture is in its metadata or its resource fork). hasMetadata
// is read from the file when not given.
std::optional<std::string> documentWarning(std::string const& path, std::string const& contentType,
    std::optional<bool> hasMetadata, std::optional<bool> pictureFound);
// Adds "warning" to the facts when documentWarning gives one.
void appendDocumentWarning(vs::OrderedObject& object, std::string const& path, std::string const& contentType,
    std::optional<bool> pictureFound);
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
// Whether the document is one the PDF engine draws: an Illustrator file whose bytes are PDF.
bool documentIsPDF(std::string const& path, std::string const& contentType);
// Where "fonts" is null (the metadata has no font list), the fonts the PDF's pages use, as the
// engine lists them: "fonts" and "fontFaces" records with "embedded"; where "pageCount" is null, the
// pages the same run counted. The picture's facts do the same in the run that draws it.
void appendPDFFonts(vs::OrderedObject& object, std::string const& path);
