// The thumbnailer's engine started ahead (the PDF engine or gs), and the offer the library takes it by.
#include "EngineAhead.h"

#include "Options.h"

#include "platform/core/Budget.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Ghostscript.h"
#include "platform/core/RenderBox.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

// The drawing under way: its engine, the arguments it was started with and the file it reads.
struct Offer {
    std::unique_ptr<vs::PrivateTemporaryFolder> temporary; // gs's, removed after the child has gone
    vs::StartedChild child;
    std::vector<std::string> arguments; // after the program's name
    struct stat document {};
};

std::mutex offerLock;
std::optional<Offer> offer;

bool sameFile(struct stat const& one, struct stat const& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_size == other.st_size
        && one.st_mtim.tv_sec == other.st_mtim.tv_sec && one.st_mtim.tv_nsec == other.st_mtim.tv_nsec;
}

// The box the generator draws a thumbnail of SIZE into, when the arguments ask for one file's
// thumbnail at a valid size; nothing for --cache, bad options or anything the command will refuse.
std::optional<std::pair<std::string, int>> documentAndSize(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments, thumbnailOptionSpecs(), error);
    if (!line || line->help || line->has("--cache") || line->operands.size() != 2)
        return std::nullopt;
    int size = defaultThumbnailSize;
    if (auto text = line->value("--size")) {
        auto value = integerInRange(*text, 1, maximumThumbnailSize);
        if (!value)
            return std::nullopt;
        size = int(*value);
    }
    return std::pair { pathFromArgument(line->operands[0]), size };
}

}

EngineAhead::EngineAhead(Arguments const& thumbnailArguments)
{
    auto request = documentAndSize(thumbnailArguments);
    if (!request)
        return;
    vs::Descriptor file(vs::openRegularFileForReading(request->first));
    std::string head(vs::postScriptHeaderSearchBytes, '\0');
    ssize_t count = file.get() < 0 ? -1 : ::pread(file.get(), head.data(), head.size(), 0);
    head.resize(count > 0 ? std::size_t(count) : 0);
    Offer started;
    if (head.empty() || ::fstat(file.get(), &started.document) != 0)
        return;
    // The box the generator gives a thumbnail: the size asked for, square, one pixel per point.
    vs::RenderBox box { float(request->second), float(request->second), 1.0 };
    vs::ChildRun run;
    if (head.rfind("%PDF-", 0) == 0) {
        run.program = drawingLibraryFile("vistrel-pdf");
        auto [width, height, scale] = vs::pdfEngineArguments(box);
        run.arguments = { run.program, width, height, scale };
        for (char** entry = environ; entry && *entry; ++entry)
            run.environment.emplace_back(*entry);
    } else if (head.rfind("%!", 0) == 0) {
        // Plain PostScript only: gs reads the whole file (a DOS EPS gives it a part).
        run.program = vs::ghostscriptPath();
        auto bounds = vs::boundingBoxOfPostScript(head);
        vs::GhostscriptResolution resolution;
        if (bounds) {
            double width = (*bounds)[2] - (*bounds)[0], height = (*bounds)[3] - (*bounds)[1];
            if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
                return;
            resolution = vs::ghostscriptResolution(width, height, box);
        }
        run.arguments = vs::ghostscriptArguments(run.program, resolution.x, resolution.y);
        started.temporary = std::make_unique<vs::PrivateTemporaryFolder>();
        if (started.temporary->path().empty())
            return;
        run.environment = vs::ghostscriptEnvironment(started.temporary->path());
    }
    if (run.program.empty())
        return;
    started.arguments.assign(run.arguments.begin() + 1, run.arguments.end());
    run.inputDescriptor = file.get();
    run.inputIsDescriptor = true;
    run.deadline = vs::requestDeadline();
    run.memoryLimit = vs::childMemoryLimit();
    auto child = vs::startChild(run);
    if (!child)
        return;
    started.child = std::move(*child);
    std::lock_guard lock(offerLock);
    offer = std::move(started);
}

EngineAhead::~EngineAhead()
{
    std::lock_guard lock(offerLock);
    offer.reset();
}

bool EngineAhead::started() const
{
    std::lock_guard lock(offerLock);
    return offer.has_value();
}

std::string drawingLibraryFile(std::string const& name)
{
    char executable[4096];
    ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return {};
    std::string folder(executable, std::size_t(length));
    folder = folder.substr(0, folder.rfind('/'));
    for (char const* relative : { "/lib/", "/../lib/vistrel/" }) {
        std::string path = folder + relative + name;
        if (::access(path.c_str(), F_OK) == 0)
            return path;
    }
    return {};
}

}

// The offer, looked up by name from the library (see takeEngineStartedAhead). Taken once: the
// child and its output descriptor become the caller's.
extern "C" __attribute__((visibility("default"))) bool vistrelTakeEngineStartedAhead(int documentDescriptor,
    char const* const* arguments, int argumentCount, int* processID, int* outputDescriptor)
{
    using namespace host;
    std::lock_guard lock(offerLock);
    struct stat document {};
    if (!offer || documentDescriptor < 0 || ::fstat(documentDescriptor, &document) != 0 || !sameFile(document, offer->document)
        || argumentCount != int(offer->arguments.size()))
        return false;
    for (int index = 0; index < argumentCount; ++index) {
        if (!arguments[index] || offer->arguments[std::size_t(index)] != arguments[index])
            return false;
    }
    std::tie(*processID, *outputDescriptor) = offer->child.release();
    offer.reset();
    return true;
}
