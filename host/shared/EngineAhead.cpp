// The thumbnailer's engine started ahead (the PDF engine or gs), and the offer the library takes it by.
#include "host/shared/EngineAhead.h"

#include "host/shared/Files.h"

#include "host/shared/Options.h"

#include "platform/core/Budget.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/Ghostscript.h"
#include "platform/graphics/RenderBox.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// The box the generator draws a thumbnail of SIZE into, when the arguments ask for one file's
// thumbnail at a valid size; nothing for --cache, bad options or anything the command will refuse.
std::optional<std::pair<std::string, int>> documentAndSize(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments, thumbnailOptionSpecs(), error);
    if (!line || line->help || line->has("--cache") || line->operands.size() != 2)
        return std::nullopt;
    auto size = thumbnailSize(*line, error);
    if (!size)
        return std::nullopt;
    return std::pair { pathFromArgument(line->operands[0]), *size };
}

}

EngineAhead::EngineAhead(Arguments const& thumbnailArguments)
{
    auto request = documentAndSize(thumbnailArguments);
    if (!request)
        return;
    vs::Descriptor file(vs::openRegularFileForReading(request->first));
    vs::EngineOffer started;
    if (file.get() < 0 || ::fstat(file.get(), &started.document) != 0)
        return;
    std::uint64_t const size = std::uint64_t(started.document.st_size);
    char head[vs::dosEPSHeaderSize] {};
    ssize_t headLength = ::pread(file.get(), head, sizeof head, 0);
    std::string start(head, std::size_t(std::max<ssize_t>(headLength, 0)));
    started.length = size;
    // The box the generator gives a thumbnail: the size asked for, square, one pixel per point.
    vs::RenderBox box { float(request->second), float(request->second), 1.0 };
    vs::ChildRun run;
    bool postScriptPart = false;
    if (vs::startsWithPDFHeader(start)) {
        run.program = drawingLibraryFile("vistrel-pdf");
        auto [width, height, scale] = vs::pdfEngineArguments(box);
        run.arguments = { run.program, width, height, scale };
        run.environment = vs::engineEnvironment();
    } else if (vs::startsWithPostScript(start)) {
        // gs gets what the PostScript module gives it: the file, or a DOS EPS file's PostScript part.
        auto postScript = vs::postScriptInFile(file.get(), size);
        auto page = postScript ? vs::postScriptPage(postScript->header, box) : std::nullopt;
        if (!page)
            return;
        started.offset = postScript->offset;
        started.length = postScript->length;
        postScriptPart = started.length != size;
        run.program = vs::ghostscriptPath();
        run.arguments = vs::ghostscriptArguments(run.program, *page);
        m_temporary = std::make_unique<vs::PrivateTemporaryFolder>(vs::ghostscriptFolderName);
        if (m_temporary->path().empty())
            return;
        run.environment = vs::ghostscriptEnvironment(m_temporary->path());
        run.writableFolder = m_temporary->path();
    }
    if (run.program.empty())
        return;
    started.arguments.assign(run.arguments.begin() + 1, run.arguments.end());
    run.inputDescriptor = file.get();
    run.inputIsDescriptor = !postScriptPart;
    run.deadline = vs::requestDeadline();
    run.memoryLimit = vs::childMemoryLimit();
    auto child = vs::startChild(run);
    if (!child)
        return;
    if (m_temporary)
        m_temporary->setUser(child->processID());
    if (postScriptPart) {
        // Fed from a thread of its own while this one loads the libraries. The feeding ends when
        // gs has it all or has gone (taken and finished, or stopped with the offer).
        vs::Descriptor input = child->takeInput();
        ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) & ~O_NONBLOCK);
        m_feeder = std::thread([input = std::move(input), file = std::move(file), offset = started.offset, length = started.length] {
            std::vector<char> chunk(1 << 16);
            for (std::uint64_t written = 0; written < length;) {
                std::size_t wanted = std::size_t(std::min<std::uint64_t>(length - written, chunk.size()));
                ssize_t count = ::pread(file.get(), chunk.data(), wanted, off_t(offset + written));
                if (count <= 0)
                    return;
                for (ssize_t sent = 0; sent < count;) {
                    ssize_t now = ::send(input.get(), chunk.data() + sent, std::size_t(count - sent), MSG_NOSIGNAL);
                    if (now <= 0 && errno != EINTR)
                        return;
                    sent += std::max<ssize_t>(now, 0);
                }
                written += std::uint64_t(count);
            }
        });
    }
    started.child = std::move(*child);
    vs::offerEngineStartedAhead(std::move(started));
}

EngineAhead::~EngineAhead()
{
    vs::withdrawEngineStartedAhead();
    if (m_feeder.joinable())
        m_feeder.join();
}

bool EngineAhead::started() const
{
    return vs::engineStartedAheadIsOffered();
}


}
