// The thumbnailer's engine started ahead (the PDF engine or gs), and the offer the library takes it by.
#include "EngineAhead.h"

#include "Options.h"

#include "platform/core/Budget.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Ghostscript.h"
#include "platform/core/RenderBox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {

// The drawing under way: its engine, the arguments it was started with and what it reads.
struct Offer {
    vs::StartedChild child;
    std::vector<std::string> arguments; // after the program's name
    struct stat document {};
    std::uint64_t offset { 0 }, length { 0 }; // the part of the document it reads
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
    auto size = thumbnailSize(*line, error);
    if (!size)
        return std::nullopt;
    return std::pair { pathFromArgument(line->operands[0]), *size };
}

}

EngineAhead::EngineAhead(Arguments const& thumbnailArguments, Taker taker)
{
    if (taker == Taker::thisProcess && adoptHandedOver())
        return;
    auto request = documentAndSize(thumbnailArguments);
    if (!request)
        return;
    vs::Descriptor file(vs::openRegularFileForReading(request->first));
    Offer started;
    if (file.get() < 0 || ::fstat(file.get(), &started.document) != 0)
        return;
    std::uint64_t const size = std::uint64_t(started.document.st_size);
    char head[30] {};
    ssize_t headLength = ::pread(file.get(), head, sizeof head, 0);
    std::string start(head, std::size_t(std::max<ssize_t>(headLength, 0)));
    started.length = size;
    // The box the generator gives a thumbnail: the size asked for, square, one pixel per point.
    vs::RenderBox box { float(request->second), float(request->second), 1.0 };
    vs::ChildRun run;
    bool postScriptPart = false;
    if (start.rfind("%PDF-", 0) == 0) {
        run.program = drawingLibraryFile("vistrel-pdf");
        auto [width, height, scale] = vs::pdfEngineArguments(box);
        run.arguments = { run.program, width, height, scale };
        run.environment = vs::currentEnvironment();
    } else if (start.rfind("%!", 0) == 0 || vs::isDOSEPSHeader(start)) {
        // gs gets what the PostScript module gives it: the file, or a DOS EPS file's PostScript part.
        auto postScript = vs::postScriptInFile(file.get(), size);
        auto page = postScript ? vs::postScriptPage(postScript->header, box) : std::nullopt;
        if (!page)
            return;
        started.offset = postScript->offset;
        started.length = postScript->length;
        postScriptPart = started.length != size;
        if (postScriptPart && taker == Taker::executedHost)
            return;
        run.program = vs::ghostscriptPath();
        run.arguments = vs::ghostscriptArguments(run.program, page->resolution.x, page->resolution.y);
        m_temporary = std::make_unique<vs::PrivateTemporaryFolder>();
        if (m_temporary->path().empty())
            return;
        run.environment = vs::ghostscriptEnvironment(m_temporary->path());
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
    std::lock_guard lock(offerLock);
    offer = std::move(started);
}

EngineAhead::~EngineAhead()
{
    {
        std::lock_guard lock(offerLock);
        offer.reset();
    }
    if (m_feeder.joinable())
        m_feeder.join();
}

bool EngineAhead::started() const
{
    std::lock_guard lock(offerLock);
    return offer.has_value();
}

std::string EngineAhead::handOverForExec()
{
    std::lock_guard lock(offerLock);
    if (!offer)
        return {};
    int const processID = offer->child.processID(), output = offer->child.outputDescriptor();
    // The numbers on the first line, gs's temporary folder (or nothing) on the second, then the
    // engine's arguments one per line.
    std::string text = std::to_string(processID) + ' ' + std::to_string(output);
    for (auto number : { std::uint64_t(offer->document.st_dev), std::uint64_t(offer->document.st_ino), std::uint64_t(offer->document.st_size),
             std::uint64_t(offer->document.st_mtim.tv_sec), std::uint64_t(offer->document.st_mtim.tv_nsec), offer->offset, offer->length })
        text += ' ' + std::to_string(number);
    text += '\n' + (m_temporary ? m_temporary->path() : std::string());
    for (auto const& argument : offer->arguments)
        text += '\n' + argument;
    bool const lineSafe = std::none_of(offer->arguments.begin(), offer->arguments.end(), [](std::string const& argument) {
        return argument.find('\n') != std::string::npos;
    }) && (!m_temporary || m_temporary->path().find('\n') == std::string::npos);
    if (!lineSafe || ::fcntl(output, F_SETFD, 0) != 0) {
        offer.reset();
        return {};
    }
    return std::string(engineHandOverVariable) + '=' + text;
}

bool EngineAhead::adoptHandedOver()
{
    char const* handed = std::getenv(engineHandOverVariable);
    if (!handed)
        return false;
    std::string text = handed;
    // Gone before anything else is started: no later child may take it for its own.
    ::unsetenv(engineHandOverVariable);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    int processID = -1, output = -1;
    unsigned long long device = 0, inode = 0, size = 0, seconds = 0, nanoseconds = 0, offset = 0, length = 0;
    int consumed = 0;
    if (lines.size() < 3
        || std::sscanf(lines[0].c_str(), "%d %d %llu %llu %llu %llu %llu %llu %llu%n", &processID, &output, &device, &inode, &size,
               &seconds, &nanoseconds, &offset, &length, &consumed)
            != 9
        || std::size_t(consumed) != lines[0].size() || processID <= 0 || output < 0)
        return false;
    // Only our own child, a pipe or socket that is not one of the standard three, and a temporary
    // folder of gs's own making: a stray value must not make us wait on, read from or remove anything
    // else. What is refused is left as it is.
    siginfo_t state {};
    struct stat outputStatus {};
    if (output <= 2 || ::waitid(P_PID, id_t(processID), &state, WEXITED | WNOHANG | WNOWAIT) != 0 || ::fstat(output, &outputStatus) != 0
        || !(S_ISFIFO(outputStatus.st_mode) || S_ISSOCK(outputStatus.st_mode)))
        return false;
    std::unique_ptr<vs::PrivateTemporaryFolder> temporary;
    if (!lines[1].empty() && !(temporary = vs::PrivateTemporaryFolder::adopt(lines[1])))
        return false;
    ::fcntl(output, F_SETFD, FD_CLOEXEC);
    m_temporary = std::move(temporary);
    Offer adopted;
    adopted.child = vs::StartedChild(processID, output);
    adopted.document.st_dev = dev_t(device);
    adopted.document.st_ino = ino_t(inode);
    adopted.document.st_size = off_t(size);
    adopted.document.st_mtim.tv_sec = time_t(seconds);
    adopted.document.st_mtim.tv_nsec = long(nanoseconds);
    adopted.offset = offset;
    adopted.length = length;
    adopted.arguments.assign(lines.begin() + 2, lines.end());
    std::lock_guard lock(offerLock);
    offer = std::move(adopted);
    return true;
}

std::string drawingLibraryFile(std::string const& name)
{
    std::string folder = commandFolder();
    if (folder.empty())
        return {};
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
    unsigned long long offset, unsigned long long length, char const* const* arguments, int argumentCount, int* processID,
    int* outputDescriptor)
{
    using namespace host;
    std::lock_guard lock(offerLock);
    struct stat document {};
    if (!offer || documentDescriptor < 0 || ::fstat(documentDescriptor, &document) != 0 || !sameFile(document, offer->document)
        || offset != offer->offset || length != offer->length || argumentCount != int(offer->arguments.size()))
        return false;
    for (int index = 0; index < argumentCount; ++index) {
        if (!arguments[index] || offer->arguments[std::size_t(index)] != arguments[index])
            return false;
    }
    std::tie(*processID, *outputDescriptor) = offer->child.release();
    offer.reset();
    return true;
}
