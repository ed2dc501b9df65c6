// What a batch's warm engine and the library say to each other: a fixed-size request (the document's
// descriptor attached) and a fixed-size answer followed by its bytes. Both sides are built together.
#pragma once

#include <cstdint>

namespace vs {

// The PostScript engine's request: the resolution, the part of the document that is PostScript, and
// whether the job crops it to box (llx, lly, urx, ury) before it runs (postScriptCropText).
struct WarmRequest {
    double resolutionX { 0 }, resolutionY { 0 };
    std::uint64_t offset { 0 }, length { 0 };
    std::uint32_t crop { 0 }, reserved { 0 };
    double box[4] {};
};

// The PDF engine's request: its command line's numbers (strip: whether the strip's three were given).
struct WarmPdfRequest {
    double boxWidth { 0 }, boxHeight { 0 }, scale { 0 };
    double stripPages { 0 }, stripWidth { 0 }, stripHeight { 0 };
    std::uint32_t strip { 0 }, reserved { 0 };
};

enum class WarmOutcome : std::uint32_t {
    Drawn = 0,          // the bytes are the job's pages
    DocumentFailed = 1, // the document stopped on an error (drawn again by a run of its own, which alone says what it gives)
    NeedsOwnRun = 2,    // the job did what only a run of its own answers for exactly (quit, startjob, …)
    EngineFailed = 3,   // the engine cannot go on (or cannot clear what a job left); it ends after this answer
};

struct WarmAnswer {
    WarmOutcome outcome { WarmOutcome::EngineFailed };
    std::uint32_t reserved { 0 };
    std::uint64_t length { 0 };
};

}
