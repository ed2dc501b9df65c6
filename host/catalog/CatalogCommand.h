// vistrel catalog: the archive's catalogue (update, find, report, sql, import).
#pragma once

#include "host/commands/Commands.h"

namespace host::catalog {

// What --thumbnails draws with: the drawing libraries' thumbnail maker and its workers' engines.
struct CatalogDrawing {
    ThumbnailMaker thumbnails = nullptr;
    WorkerLife workers;
};

// The arguments after "catalog"; returns the exit status.
int runCatalog(Arguments const& arguments, CatalogDrawing const& drawing);

}
