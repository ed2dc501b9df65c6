// The vistrel subcommands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include "host/shared/AnswersInOrder.h"
#include "host/shared/BundleLoader.h"
#include "host/shared/DocumentWalk.h"
#include "host/shared/DocumentWorkers.h"
#include "host/shared/Options.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

int runPreview(Arguments const& arguments);
// The drawing host passes its thumbnail maker (the bytes `vistrel thumbnail -s SIZE FILE OUT.png` writes),
// for info --thumbnails, and what its workers do to keep their engines warm; the static command has
// none and hands that option over to the drawing host.
using ThumbnailMaker = std::optional<std::string> (*)(
    Generator const& generator, std::string const& path, std::string const& contentType, int size, std::string& error);
int runInfo(Arguments const& arguments, ThumbnailMaker thumbnails = nullptr, WorkerLife const& thumbnailWorkers = {});
// How the catalogue reads documents: as info --json --preflight reads them, the same objects.
struct InfoReading {
    unsigned workers = 1;
    std::string thumbnailFolder; // empty: no thumbnails
    int thumbnailSize = 256;
    ThumbnailMaker thumbnails = nullptr;
    WorkerLife thumbnailWorkers;
};
// Answers entries as `info --json --preflight [--thumbnails DIR]` answers them and hands each to deliver
// in the entries' order. Returns false with error set when the thumbnail folder cannot be opened;
// gaveUp is set when a document was given up at its deadline (its thread still reads: the caller
// ends the process once it has done its work). Thumbnails that could not be written are reported.
bool answerAsInfo(InfoReading const& reading, std::vector<DocumentEntry> const& entries,
    std::function<void(DocumentEntry const&, Answer const&)> const& deliver, bool& gaveUp, std::string& error);
int runThumbnail(Arguments const& arguments);
int runInstall(Arguments const& arguments);
int runOpen(Arguments const& arguments);
int runSettings(Arguments const& arguments);
int runUninstall(Arguments const& arguments);

}
