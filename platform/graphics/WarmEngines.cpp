// The library's side of the warm engines: starting vistrel-ps and vistrel-pdf --serve, a request per
// document, the answer checked, the engine killed at a document's deadline and started again for the next.
#include "platform/graphics/WarmEngines.h"

#include "platform/graphics/Ghostscript.h"
#include "platform/graphics/WarmEngineProtocol.h"

#include "platform/core/ChildProcess.h"
#include "platform/core/DescriptorIO.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vs {

namespace {

bool warm = false;

}

std::string engineBesideLibrary(char const* name)
{
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(&keepEnginesWarm), &info) || !info.dli_fname)
        return {};
    std::string folder = info.dli_fname;
    auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    std::string candidate = folder + "/" + name;
    return ::access(candidate.c_str(), X_OK) == 0 ? candidate : std::string();
}

namespace {

// gs's arguments for one drawing, as a job server's: no resolution (each job sets its own), no
// page limit (it would count across jobs: the job's first page is taken), no end after the input,
// no PostScript around the document (each job runs its own), the job server's encapsulation, and a
// resolution no document changes.
std::optional<std::vector<std::string>> serverArguments(std::vector<std::string> const& single)
{
    std::vector<std::string> arguments;
    std::size_t left = 0;
    for (std::size_t at = 0; at < single.size(); ++at) {
        auto const& argument = single[at];
        if (argument == "-c") {
            left += 2;
            ++at;
            continue;
        }
        if (argument == "-dBATCH" || argument == "-dLastPage=1" || argument == "-_" || argument.rfind("-r", 0) == 0) {
            ++left;
            continue;
        }
        arguments.push_back(argument);
    }
    if (arguments.empty() || left < 4 || arguments.size() + left != single.size())
        return std::nullopt; // not the arguments this engine knows how to serve
    arguments.push_back("-dJOBSERVER");
    arguments.push_back("-dFIXEDRESOLUTION"); // as -r makes it in a run of one file; each job sets the device's

    return arguments;
}

// The resolution gs's -rXxY argument asks for.
bool resolutionOf(std::vector<std::string> const& single, double& x, double& y)
{
    for (auto const& argument : single)
        if (argument.rfind("-r", 0) == 0)
            return std::sscanf(argument.c_str() + 2, "%lfx%lf", &x, &y) == 2;
    return false;
}

// One PNG file, whole, and nothing after it.
bool isOnePNG(std::string const& bytes)
{
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return false;
    std::size_t at = 8;
    while (bytes.size() - at >= 12) {
        std::uint32_t length = 0;
        for (int index = 0; index < 4; ++index)
            length = length << 8 | std::uint8_t(bytes[at + std::size_t(index)]);
        if (length > bytes.size() - at - 12)
            return false;
        bool end = bytes.compare(at + 4, 4, "IEND") == 0;
        at += 12 + length;
        if (end)
            return at == bytes.size();
    }
    return false;
}

// An engine kept running: started on first use, sent a request and a descriptor at a time, and
// stopped (killed) when an answer does not come whole within its document's deadline.
class WarmEngine {
public:
    bool running() const { return m_engine.running(); }
    std::vector<std::string> const& arguments() const { return m_arguments; }

    bool start(std::string const& program, std::vector<std::string> const& arguments, std::vector<std::string> const& environment,
        std::string const& writableFolder, std::uint64_t memoryLimit)
    {
        int ends[2];
        if (program.empty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        Descriptor ours(ends[0]), theirs(ends[1]);
        ChildRun run;
        run.program = program;
        run.arguments = arguments;
        run.arguments.front() = program;
        run.environment = environment;
        run.writableFolder = writableFolder;
        run.inputDescriptor = theirs.get();
        run.inputIsDescriptor = true;
        // The engine lives for the batch; each request has its own deadline.
        run.deadline = std::chrono::steady_clock::time_point::max();
        run.memoryLimit = memoryLimit;
        auto child = startChild(run);
        if (!child)
            return false;
        m_engine = std::move(*child);
        m_requests = std::move(ours);
        m_arguments = arguments;
        return true;
    }

    // The answer to request (sent with file), or nothing when it did not come whole in time.
    std::optional<std::pair<WarmAnswer, std::string>> ask(void const* request, std::size_t size, int file,
        std::chrono::steady_clock::time_point deadline, std::uint64_t maximumAnswer)
    {
        WarmAnswer answer;
        std::string bytes;
        if (!sendWithDescriptor(m_requests.get(), request, size, file) || !receive(&answer, sizeof answer, deadline) || answer.length > maximumAnswer)
            return std::nullopt;
        bytes.resize(std::size_t(answer.length));
        if (!receive(bytes.data(), bytes.size(), deadline))
            return std::nullopt;
        return std::pair { answer, std::move(bytes) };
    }

    void stop()
    {
        m_engine.stop();
        m_requests.reset();
    }

private:
    bool receive(void* data, std::size_t size, std::chrono::steady_clock::time_point deadline)
    {
        auto* bytes = static_cast<char*>(data);
        while (size > 0) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            pollfd ready { m_engine.outputDescriptor(), POLLIN, 0 };
            int waited = ::poll(&ready, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
            if (waited < 0 && errno != EINTR)
                return false;
            if (waited <= 0)
                continue;
            ssize_t count = ::read(m_engine.outputDescriptor(), bytes, size);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (count <= 0)
                return false;
            bytes += count;
            size -= std::size_t(count);
        }
        return true;
    }

    StartedChild m_engine;
    Descriptor m_requests;
    std::vector<std::string> m_arguments;
};

// A document whose engine gave no answer (the engine is stopped): past the deadline it has had its
// time, as it would have in an engine of its own, and gets nothing. An engine that broke down
// before it may have been brought down by an earlier document: this one is drawn again by an
// engine of its own.
WarmDrawing unanswered(std::chrono::steady_clock::time_point deadline)
{
    if (std::chrono::steady_clock::now() >= deadline)
        return { true, std::nullopt };
    return {};
}

class WarmPostScript {
public:
    WarmDrawing draw(std::vector<std::string> const& single, PostScriptPage const& page, int file, std::uint64_t offset,
        std::uint64_t length, std::chrono::steady_clock::time_point deadline, std::uint64_t memoryLimit)
    {
        // An EPS whose box gs must not crop to is drawn without -dEPSCrop, which no job can take away.
        if (page.crop == GhostscriptCrop::OursInstead)
            return {};
        WarmRequest request { 0, 0, offset, length };
        request.crop = page.crop == GhostscriptCrop::Ours;
        std::copy(page.box.begin(), page.box.end(), request.box);
        auto arguments = serverArguments(single);
        if (!arguments || !resolutionOf(single, request.resolutionX, request.resolutionY))
            return {};
        if (m_engine.running() && *arguments != m_engine.arguments())
            stop();
        if (!m_engine.running()) {
            m_temporary = std::make_unique<PrivateTemporaryFolder>(ghostscriptFolderName);
            if (m_temporary->path().empty()
                || !m_engine.start(engineBesideLibrary(VISTREL_PS_ENGINE_NAME), *arguments, ghostscriptEnvironment(m_temporary->path()),
                    m_temporary->path(), memoryLimit))
                return {};
        }
        auto answer = m_engine.ask(&request, sizeof request, file, deadline, maximumAnswer);
        if (!answer) {
            stop();
            return unanswered(deadline);
        }
        emptyTemporaryFolder();
        auto& [header, bytes] = *answer;
        switch (header.outcome) {
        case WarmOutcome::Drawn:
            if (bytes.empty())
                return { true, std::nullopt }; // gs on its own would have written nothing either
            if (isOnePNG(bytes))
                return { true, std::move(bytes) };
            return {}; // several pages: a gs of its own stops after the first
        case WarmOutcome::DocumentFailed:
            // An error may come of what the engine holds for all its jobs (its memory, what gs keeps
            // beyond a job): only a run of its own says what the document gives.
        case WarmOutcome::NeedsOwnRun:
            return {};
        case WarmOutcome::EngineFailed:
            break;
        }
        stop();
        return {};
    }

    void stop()
    {
        m_engine.stop();
        m_temporary.reset();
    }

private:
    // No page of a thumbnail comes near this; a single drawing allows as much.
    static constexpr std::uint64_t maximumAnswer = 256u << 20;

    // -dSAFER lets a job write in its temporary folder: nothing one document leaves there is seen by the next.
    void emptyTemporaryFolder()
    {
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(m_temporary->path(), error))
            std::filesystem::remove_all(entry.path(), error);
    }

    WarmEngine m_engine;
    std::unique_ptr<PrivateTemporaryFolder> m_temporary;
};

class WarmPdf {
public:
    WarmDrawing draw(std::vector<std::string> const& single, int file, std::chrono::steady_clock::time_point deadline,
        std::uint64_t memoryLimit, std::uint64_t maximumAnswer)
    {
        // The engine's command line (program, box, scale, and the strip's three), as numbers.
        WarmPdfRequest request;
        double* numbers[] = { &request.boxWidth, &request.boxHeight, &request.scale, &request.stripPages, &request.stripWidth,
            &request.stripHeight };
        if (single.size() != 4 && single.size() != 7)
            return {};
        for (std::size_t at = 1; at < single.size(); ++at) {
            char* end = nullptr;
            *numbers[at - 1] = std::strtod(single[at].c_str(), &end);
            if (end == single[at].c_str() || *end != '\0')
                return {};
        }
        request.strip = single.size() == 7;
        if (!m_engine.running()
            && !m_engine.start(single.front(), { single.front(), "--serve" }, engineEnvironment(), {}, memoryLimit))
            return {};
        auto answer = m_engine.ask(&request, sizeof request, file, deadline, maximumAnswer);
        if (!answer) {
            stop();
            return unanswered(deadline);
        }
        auto& [header, bytes] = *answer;
        if (header.outcome == WarmOutcome::Drawn)
            return { true, std::move(bytes) };
        if (header.outcome == WarmOutcome::DocumentFailed)
            return { true, std::nullopt };
        m_engine.stop();
        return {};
    }

    void stop() { m_engine.stop(); }

private:
    WarmEngine m_engine;
};

WarmPostScript& warmPostScript()
{
    static WarmPostScript engine;
    return engine;
}

WarmPdf& warmPdf()
{
    static WarmPdf engine;
    return engine;
}

}

void keepEnginesWarm()
{
    warm = true;
}

WarmDrawing drawWithWarmPostScript(std::vector<std::string> const& ghostscriptArguments, PostScriptPage const& page, int file,
    std::uint64_t offset, std::uint64_t length, std::chrono::steady_clock::time_point deadline, std::uint64_t memoryLimit)
{
    if (!warm || file < 0)
        return {};
    return warmPostScript().draw(ghostscriptArguments, page, file, offset, length, deadline, memoryLimit);
}

WarmDrawing drawWithWarmPdfEngine(std::vector<std::string> const& engineArguments, int file,
    std::chrono::steady_clock::time_point deadline, std::uint64_t memoryLimit, std::uint64_t maximumAnswer)
{
    if (!warm || file < 0)
        return {};
    return warmPdf().draw(engineArguments, file, deadline, memoryLimit, maximumAnswer);
}

void stopWarmEngines()
{
    warm = false;
    warmPostScript().stop();
    warmPdf().stop();
}

}
