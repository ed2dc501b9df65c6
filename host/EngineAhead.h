// The thumbnailer's engine, started ahead. `vistrel thumbnail -s SIZE FILE OUT.png` knows its one
// document and its size before anything is loaded: for a PDF-format file the PDF engine, for a
// PostScript one (plain or DOS EPS) gs, starts drawing it at once, while the drawing libraries and the generator
// load (about half of a small PDF's thumbnail). The generator still decides: the library takes this
// drawing only when its own request runs the same engine with the same arguments on the same file,
// unchanged; otherwise, or when the picture comes from elsewhere, the engine is stopped (and gs's
// temporary folder removed) when the command ends. The vistrel command starts it before it becomes the
// drawing host, which takes it over from the environment.
#pragma once

#include "Commands.h"

#include "platform/core/Ghostscript.h"

#include <memory>
#include <thread>

namespace host {

class EngineAhead {
public:
    // Who takes the drawing: the library in this process, or the drawing host this process is about
    // to become (exec), which adopts it from the environment (see handOverForExec).
    enum class Taker { thisProcess, executedHost };
    // Starts the engine for thumbnail arguments (after "thumbnail") that name a PDF or PostScript
    // file; in the drawing host, adopts the one the command handed over instead, if there is one.
    // For an executed host only engines that read the file itself are started: a DOS EPS file's
    // PostScript part is fed by a thread, which an exec would end.
    explicit EngineAhead(Arguments const& thumbnailArguments, Taker taker = Taker::thisProcess);
    ~EngineAhead(); // stops an engine that was not taken
    EngineAhead(EngineAhead const&) = delete;
    EngineAhead& operator=(EngineAhead const&) = delete;

    bool started() const;
    // "NAME=VALUE" that hands the engine under way over to the program this process executes next (its
    // output descriptor is left open across the exec); empty when there is none (an engine that
    // cannot be handed over is stopped). Should the exec fail, this object still stops the engine.
    std::string handOverForExec();

private:
    bool adoptHandedOver();
    std::unique_ptr<vs::PrivateTemporaryFolder> m_temporary; // gs's, removed after gs has gone
    std::thread m_feeder; // gives gs the PostScript part of a DOS EPS file
};

// The environment variable an engine under way is handed over in across an exec. Only the command
// sets it: one it inherited is dropped.
constexpr char const* engineHandOverVariable = "VISTREL_ENGINE_AHEAD";

// A file of the drawing side (the commands module, the engines): lib/ beside the command in the
// build tree, ../lib/vistrel when installed; empty when neither holds it.
std::string drawingLibraryFile(std::string const& name);

}
