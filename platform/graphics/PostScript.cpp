// Ghostscript as a child process. The document is untrusted PostScript, a program: gs runs it under
// -dSAFER (no file access beyond its own resources), with no file name of ours, its messages going
// nowhere, and it is killed when it runs past the deadline or writes more than a picture can be.
#include "platform/graphics/PostScript.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/Png.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vs {

namespace {

constexpr std::size_t maximumOutputBytes = 256u << 20;
constexpr std::size_t headerSearchBytes = 65536;

// What gs reads: either bytes in memory or a stretch of an open file.
struct Input {
    std::string const* bytes { nullptr };
    int descriptor { -1 };
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
};

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) { }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return m_descriptor; }
    void reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor;
};

class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder()
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/vistrel-gs-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    PrivateTemporaryFolder(PrivateTemporaryFolder const&) = delete;
    PrivateTemporaryFolder& operator=(PrivateTemporaryFolder const&) = delete;
    ~PrivateTemporaryFolder()
    {
        if (m_path.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

std::uint32_t littleEndian32(std::string const& bytes, std::size_t at)
{
    auto byte = [&](std::size_t index) { return std::uint32_t(static_cast<unsigned char>(bytes[at + index])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

bool isDOSEPSHeader(std::string const& head)
{
    return head.size() >= 30 && static_cast<unsigned char>(head[0]) == 0xC5 && static_cast<unsigned char>(head[1]) == 0xD0
        && static_cast<unsigned char>(head[2]) == 0xD3 && static_cast<unsigned char>(head[3]) == 0xC6;
}

std::string interpreterPath(PostScriptOptions const& options)
{
    if (!options.interpreter.empty())
        return options.interpreter;
    // GNOME's thumbnailer sandbox shows /usr only, and PATH may be anything there.
    if (::access("/usr/bin/gs", X_OK) == 0)
        return "/usr/bin/gs";
    char const* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        auto colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (!folder.empty() && ::access((folder + "/gs").c_str(), X_OK) == 0)
            return folder + "/gs";
    }
    return {};
}

double parseNumber(std::string_view& text, bool& ok)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || !std::isfinite(value))
        ok = false;
    text.remove_prefix(std::size_t(end - text.data()));
    return value;
}

// Runs gs over the input, returning its PNG output, or nothing.
std::optional<std::string> runInterpreter(Input const& input, double resolution, PostScriptOptions const& options)
{
    std::string gs = interpreterPath(options);
    if (gs.empty())
        return std::nullopt;
    char resolutionText[32];
    std::snprintf(resolutionText, sizeof resolutionText, "-r%.4f", resolution);
    std::vector<std::string> arguments = { gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dNOINTERPOLATE",
        "-dEPSCrop", "-dLastPage=1", "-sDEVICE=pngalpha", resolutionText, "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
        "-sstdout=%stderr", "-sOutputFile=-", "-" };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // stdin is a socket so that writing after gs has gone away fails with EPIPE instead of a signal.
    int toChild[2], fromChild[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0)
        return std::nullopt;
    Descriptor childInput(toChild[0]), writeEnd(toChild[1]);
    if (::pipe2(fromChild, O_CLOEXEC) != 0)
        return std::nullopt;
    Descriptor readEnd(fromChild[0]), childOutput(fromChild[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, childOutput.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // -dSAFER still lets a job read, write and delete files in the temporary folder; give gs one
    // of its own, empty and removed afterwards, so that a document cannot reach anyone's files.
    PrivateTemporaryFolder temporary;
    if (temporary.path().empty()) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return std::nullopt;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.rfind("TMPDIR=", 0) != 0 && text.rfind("TEMP=", 0) != 0 && text.rfind("TMP=", 0) != 0)
            environment.emplace_back(text);
    }
    environment.push_back("TMPDIR=" + temporary.path());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    int spawned = posix_spawn(&child, gs.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return std::nullopt;
    childInput.reset();
    childOutput.reset();
    ::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

    auto deadline = std::chrono::steady_clock::now() + options.deadline;
    std::string output;
    std::uint64_t written = 0;
    std::string chunk;
    std::size_t chunkPosition = 0;
    bool killed = false;
    auto kill = [&] {
        ::kill(child, SIGKILL);
        killed = true;
    };
    while (readEnd.get() >= 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            kill();
            break;
        }
        // Refill the chunk to send from the input.
        if (writeEnd.get() >= 0 && chunkPosition == chunk.size()) {
            if (written >= input.length) {
                writeEnd.reset(); // end of file for gs
            } else {
                std::size_t size = std::size_t(std::min<std::uint64_t>(input.length - written, 1 << 16));
                if (input.bytes) {
                    chunk.assign(*input.bytes, std::size_t(input.offset + written), size);
                } else {
                    chunk.resize(size);
                    ssize_t count = ::pread(input.descriptor, chunk.data(), size, off_t(input.offset + written));
                    chunk.resize(count > 0 ? std::size_t(count) : 0);
                    if (count <= 0)
                        writeEnd.reset();
                }
                chunkPosition = 0;
            }
        }
        pollfd descriptors[2] = { { readEnd.get(), POLLIN, 0 }, { writeEnd.get(), POLLOUT, 0 } };
        int timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        int ready = ::poll(descriptors, writeEnd.get() >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            kill();
            break;
        }
        if (writeEnd.get() >= 0 && (descriptors[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t count = ::send(writeEnd.get(), chunk.data() + chunkPosition, chunk.size() - chunkPosition, MSG_NOSIGNAL);
            if (count > 0) {
                chunkPosition += std::size_t(count);
                written += std::uint64_t(count);
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                writeEnd.reset(); // gs stopped reading; what it wrote so far still counts
            }
        }
        if (descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
            if (count > 0) {
                output.append(buffer, std::size_t(count));
                if (output.size() > maximumOutputBytes) {
                    kill();
                    break;
                }
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                readEnd.reset();
            }
        }
    }
    writeEnd.reset();
    readEnd.reset();
    // gs closes its output when it exits; wait for it, within the deadline.
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, killed ? 0 : WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill();
        } else if (done == 0) {
            ::usleep(2000);
        }
    }
    if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty())
        return std::nullopt;
    return output;
}

ImagePtr render(Input const& input, std::string const& head, PostScriptOptions const& options)
{
    double resolution = 72;
    auto box = boundingBoxOfPostScript(head);
    double width = 0, height = 0;
    if (box) {
        width = (*box)[2] - (*box)[0];
        height = (*box)[3] - (*box)[1];
        if (!(width > 0) || !(height > 0))
            return nullptr; // gs cannot make a page of no size
        double scale = std::min({ 1.0, maximumRenderDimension / width, maximumRenderDimension / height,
            std::sqrt(maximumRenderPixels / (width * height)) });
        resolution = 72 * scale;
    }
    auto png = runInterpreter(input, resolution, options);
    if (!png)
        return nullptr;
    auto decoded = png::decode(Bytes(reinterpret_cast<std::uint8_t const*>(png->data()), png->size()));
    if (!decoded.ok())
        return nullptr;
    ImagePtr image = imageFromBitmap(decoded.value());
    if (image && box)
        image->setSize(Size { float(width), float(height) });
    return image;
}

}

std::optional<std::string> postScriptSectionOfDOSEPS(std::string const& bytes)
{
    if (!isDOSEPSHeader(bytes))
        return std::nullopt;
    std::uint32_t offset = littleEndian32(bytes, 4), length = littleEndian32(bytes, 8);
    if (offset > bytes.size() || length > bytes.size() - offset)
        return std::nullopt;
    return bytes.substr(offset, length);
}

std::optional<std::array<double, 4>> boundingBoxOfPostScript(std::string const& text)
{
    // The header comments end at %%EndComments; a box given there as "(atend)" is not looked for.
    std::size_t end = std::min(text.find("%%EndComments"), text.size());
    std::size_t at = text.find("%%BoundingBox:");
    if (at == std::string::npos || at > end)
        return std::nullopt;
    std::string_view rest(text);
    rest = rest.substr(at + 14);
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    bool ok = true;
    std::array<double, 4> box {};
    for (auto& value : box)
        value = parseNumber(rest, ok);
    if (!ok)
        return std::nullopt;
    return box;
}

ImagePtr imageOfPostScriptData(std::string const& bytes, PostScriptOptions const& options)
{
    std::string section;
    std::string const* text = &bytes;
    if (auto dos = postScriptSectionOfDOSEPS(bytes)) {
        section = std::move(*dos);
        text = &section;
    } else if (isDOSEPSHeader(bytes)) {
        return nullptr;
    }
    Input input { text, -1, 0, text->size() };
    return render(input, text->substr(0, headerSearchBytes), options);
}

ImagePtr imageOfPostScriptFile(std::string const& path, PostScriptOptions const& options)
{
    Descriptor file(openRegularFileForReading(path));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    std::uint64_t size = std::uint64_t(status.st_size);
    std::string head(std::size_t(std::min<std::uint64_t>(size, 30)), '\0');
    if (::pread(file.get(), head.data(), head.size(), 0) != ssize_t(head.size()))
        return nullptr;
    Input input { nullptr, file.get(), 0, size };
    if (isDOSEPSHeader(head)) {
        std::uint32_t offset = littleEndian32(head, 4), length = littleEndian32(head, 8);
        if (offset > size || length > size - offset)
            return nullptr;
        input.offset = offset;
        input.length = length;
    }
    std::string text(std::size_t(std::min<std::uint64_t>(input.length, headerSearchBytes)), '\0');
    ssize_t count = ::pread(file.get(), text.data(), text.size(), off_t(input.offset));
    text.resize(count > 0 ? std::size_t(count) : 0);
    return render(input, text, options);
}

}
