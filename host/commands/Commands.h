// The vistrel subcommands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include "host/shared/BundleLoader.h"
#include "host/shared/DocumentWorkers.h"
#include "host/shared/Options.h"

#include <optional>
#include <string>

namespace host {

int runPreview(Arguments const& arguments);
// The drawing host passes its thumbnail maker (the bytes `vistrel thumbnail -s SIZE FILE OUT.png` writes),
// for info --thumbnails, and what its workers do to keep their engines warm; the static command has
// none and hands that option over to the drawing host.
using ThumbnailMaker = std::optional<std::string> (*)(
    Generator const& generator, std::string const& path, std::string const& contentType, int size, std::string& error);
int runInfo(Arguments const& arguments, ThumbnailMaker thumbnails = nullptr, WorkerLife const& thumbnailWorkers = {});
int runThumbnail(Arguments const& arguments);
int runInstall(Arguments const& arguments);
int runOpen(Arguments const& arguments);
int runSettings(Arguments const& arguments);
int runUninstall(Arguments const& arguments);

}
