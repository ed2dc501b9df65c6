// Engines kept running across the documents of a batch. A batch worker asks for them once; from
// then on PostScript is drawn by one interpreter that stays loaded (vistrel-ps, gs's own library)
// instead of a gs started for each document, which spends most of a small EPS's time starting.
// Each document still gets its own budget: an engine past the deadline is killed, and the next
// document starts a new one. What the warm engine cannot answer exactly as a run of its own would
// (a document that quits, reads its own input, writes more than one page, stops on any error, or
// brings the engine down) is drawn again by a gs of its own, so a batch's pictures are those of
// single thumbnails.
#pragma once

#include "platform/graphics/Ghostscript.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vs {

// An engine program beside this library (lib/ in the build tree, lib/vistrel when installed), or
// nothing when it is not there.
std::string engineBesideLibrary(char const* name);

// From now on, in this process, engines are kept warm; for batch workers. PDF documents too are drawn
// by one PDF engine serving request after request (vistrel-pdf --serve).
void keepEnginesWarm();

// What the warm PostScript engine made of a document.
struct WarmDrawing {
    bool answered { false };          // false: draw it with a gs of its own instead
    std::optional<std::string> bytes; // when answered: what the engine of its own writes, or nothing when it fails
};

// Draws length bytes of the open file at offset with gs's arguments for a single drawing of the page
// (ghostscriptArguments), within the deadline and the memory limit the engine is started with.
WarmDrawing drawWithWarmPostScript(std::vector<std::string> const& ghostscriptArguments, PostScriptPage const& page, int file,
    std::uint64_t offset, std::uint64_t length, std::chrono::steady_clock::time_point deadline, std::uint64_t memoryLimit);

// Draws the PDF open as file as the PDF engine run with engineArguments (program first) would.
WarmDrawing drawWithWarmPdfEngine(std::vector<std::string> const& engineArguments, int file,
    std::chrono::steady_clock::time_point deadline, std::uint64_t memoryLimit, std::uint64_t maximumAnswer);

// Stops the warm engines (they also end with this process); from then on each document gets
// engines of its own again.
void stopWarmEngines();

}
