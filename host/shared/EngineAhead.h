// The thumbnailer's engine, started ahead. `vistrel thumbnail -s SIZE FILE OUT.png` knows its one
// document and its size before anything is loaded: for a PDF-format file the PDF engine, for a
// PostScript one (plain or DOS EPS) gs, starts drawing it at once, while the drawing libraries and the generator
// load (about half of a small PDF's thumbnail). The generator still decides: the library takes this
// drawing only when its own request runs the same engine with the same arguments on the same file,
// unchanged; otherwise, or when the picture comes from elsewhere, the engine is stopped (and gs's
// temporary folder removed) when the command ends. The drawing host starts it first thing; the
// library finds it offered in the core library, which both share.
#pragma once

#include "host/shared/Options.h"

#include "platform/core/FileSystem.h"

#include <memory>
#include <thread>

namespace host {

class EngineAhead {
public:
    // Starts the engine for thumbnail arguments (after "thumbnail") that name a PDF or PostScript file.
    explicit EngineAhead(Arguments const& thumbnailArguments);
    ~EngineAhead(); // stops an engine that was not taken
    EngineAhead(EngineAhead const&) = delete;
    EngineAhead& operator=(EngineAhead const&) = delete;

    bool started() const;

private:
    std::unique_ptr<vs::PrivateTemporaryFolder> m_temporary; // gs's, removed after gs has gone
    std::thread m_feeder; // gives gs the PostScript part of a DOS EPS file
};

}
