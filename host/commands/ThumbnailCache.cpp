// vistrel thumbnail --cache [-r] [-s normal|large|x-large|xx-large] [-j N] [--shard I/N] PATH...
// Fills the freedesktop thumbnail cache, so that a file manager opening the folder finds every
// thumbnail made: ${XDG_CACHE_HOME:-~/.cache}/thumbnails/SIZE/<MD5 of the file URI>.png with
// Thumb::URI, Thumb::MTime, Thumb::Size and Thumb::Mimetype, and a failure entry under
// fail/vistrel-VERSION/ for a document that gives no picture. Documents are drawn by N worker
// processes (DocumentWorkers.h) made once the generators are loaded, each keeping its engines warm
// from one document to the next; a document that brings its worker down costs only its own thumbnail.
#include "host/shared/BundleLoader.h"
#include "host/shared/Terminal.h"
#include "host/shared/Files.h"
#include "host/shared/ContentTypes.h"
#include "host/shared/DocumentWalk.h"
#include "host/shared/DocumentWorkers.h"
#include "host/shared/Options.h"
#include "host/commands/Thumbnail.h"

#include "platform/core/FileSystem.h"
#include "platform/core/LaunchServices.h"
#include "platform/graphics/WarmEngines.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace {

struct CacheSize {
    char const* name;
    int pixels;
};

// The cache's folders and the longest side of their pictures.
CacheSize const cacheSizes[] = { { "normal", 128 }, { "large", 256 }, { "x-large", 512 }, { "xx-large", 1024 } };

// What a child tells by its exit status.
enum ChildStatus { Written = 0, NoPicture = 3, NotWritten = 4 };

std::string cacheRoot()
{
    char const* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome && cacheHome[0] == '/')
        return std::string(cacheHome) + "/thumbnails";
    char const* home = std::getenv("HOME");
    return home && home[0] ? std::string(home) + "/.cache/thumbnails" : std::string();
}

bool makeFolders(std::string const& path)
{
    // The cache is private to its user: every folder is made 0700.
    std::string partial;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes each folder of relative below the cache's root (0700) and checks that it is one: a link there
// would take the entries written into it out of the cache. Returns why not, or nothing.
std::optional<std::string> folderBelowRootProblem(int root, std::string const& rootPath, std::string const& relative)
{
    int at = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    int error = at < 0 ? errno : 0;
    std::string path = rootPath;
    for (std::size_t start = 0; !error && start <= relative.size();) {
        auto slash = relative.find('/', start);
        std::string component = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? relative.size() + 1 : slash + 1;
        path += "/" + component;
        if (::mkdirat(at, component.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            break;
        }
        int next = ::openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = next < 0 ? errno : 0;
        ::close(at);
        at = next;
    }
    if (at >= 0)
        ::close(at);
    if (!error)
        return std::nullopt;
    return path + (error == ELOOP || error == ENOTDIR ? std::string(": not a folder (a link is not followed)")
                                                      : ": " + std::string(std::strerror(error)));
}

std::string md5Hex(std::string const& text)
{
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), gssize(text.size()));
    std::string hex = digest ? digest : "";
    g_free(digest);
    return hex;
}

// The tEXt chunks of a PNG, keyword to text; empty when it is no PNG.
std::map<std::string, std::string> pngTexts(std::string const& path)
{
    std::map<std::string, std::string> texts;
    auto bytes = vs::readWholeFile(path, 64u << 20);
    if (!bytes || bytes->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return texts;
    std::size_t at = 8;
    while (at + 12 <= bytes->size()) {
        std::uint32_t length = 0;
        for (int index = 0; index < 4; ++index)
            length = length << 8 | std::uint8_t((*bytes)[at + std::size_t(index)]);
        std::string type = bytes->substr(at + 4, 4);
        if (length > bytes->size() - at - 12)
            break;
        if (type == "tEXt") {
            std::string chunk = bytes->substr(at + 8, length);
            auto nul = chunk.find('\0');
            if (nul != std::string::npos)
                texts[chunk.substr(0, nul)] = chunk.substr(nul + 1);
        } else if (type == "IDAT" || type == "IEND") {
            break; // the cache's text chunks come before the pixels
        }
        at += 12 + length;
    }
    return texts;
}

// An entry made for this very file: same URI and same modification time.
bool entryIsCurrent(std::string const& path, std::string const& uri, std::string const& mtime)
{
    auto texts = pngTexts(path);
    auto uriText = texts.find("Thumb::URI"), mtimeText = texts.find("Thumb::MTime");
    return uriText != texts.end() && uriText->second == uri && mtimeText != texts.end() && mtimeText->second == mtime;
}

// The smallest valid PNG: one transparent pixel, as failure entries are.
std::string const onePixelPNG = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
                                            "\0\0\0\x0bIDAT\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7a\x5e\xab\x3f"
                                            "\0\0\0\0IEND\xae\x42\x60\x82",
    8 + 25 + 23 + 12);

struct Document {
    std::string path;
    std::string contentType;
    std::string uri;
    std::string mtime;
    std::string size;
    std::string mimeType;
    std::string entry; // the cache file
    std::string failEntry; // empty when its folder cannot be written
    std::string entryBelowRoot, failEntryBelowRoot; // the same, below the cache's root
};

class Progress {
public:
    explicit Progress(std::size_t total)
        : m_total(total)
        , m_shown(::isatty(STDERR_FILENO) == 1)
        , m_start(std::chrono::steady_clock::now())
    {
    }

    void step(bool force = false)
    {
        ++m_done;
        if (!m_shown)
            return;
        auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(100) && m_done != m_total)
            return;
        m_last = now;
        double seconds = std::chrono::duration<double>(now - m_start).count();
        double rate = seconds > 0 ? double(m_done) / seconds : 0;
        long left = rate > 0 ? long(double(m_total - m_done) / rate + 0.5) : 0;
        std::fprintf(stderr, "\r\033[K%zu/%zu  %.1f files/s  %ld:%02ld left", m_done, m_total, rate, left / 60, left % 60);
        std::fflush(stderr);
    }

    // A message on its own line, the progress line drawn again below it.
    void say(std::string const& line)
    {
        if (m_shown)
            std::fprintf(stderr, "\r\033[K");
        report(line);
    }

    void finish()
    {
        if (m_shown)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    std::size_t m_total;
    std::size_t m_done { 0 };
    bool m_shown;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last {};
};

std::string textWithSoftware(Document const& document, std::string const& png)
{
    return pngWithTextChunks(png,
        { { "Thumb::URI", document.uri }, { "Thumb::MTime", document.mtime }, { "Thumb::Size", document.size },
            { "Thumb::Mimetype", document.mimeType }, { "Software", "vistrel" } });
}

// Entries are written below the root's descriptor, never through a link where a folder goes.
bool writeEntry(int root, std::string const& below, std::string const& path, std::string const& png)
{
    return !writeFileBelowFolder(root, below, png, 0600, path);
}

std::string bundleVersion(Generator const* generator)
{
    auto const* info = generator ? generator->bundle()->infoDictionary() : nullptr;
    auto const* version = info ? vs::find(*info, "CFBundleShortVersionString") : nullptr;
    return version && version->string() ? *version->string() : "1";
}

}

int runThumbnailCache(CommandLine const& line)
{
    std::string error;
    int pixels = 256;
    std::string sizeName = "large";
    if (auto text = line.value("--size")) {
        auto size = std::find_if(std::begin(cacheSizes), std::end(cacheSizes), [&](CacheSize const& candidate) { return *text == candidate.name; });
        if (size == std::end(cacheSizes)) {
            report("-s " + *text + ": with --cache the size is normal, large, x-large or xx-large");
            return 2;
        }
        pixels = size->pixels;
        sizeName = size->name;
    }
    unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    if (auto text = line.value("--jobs")) {
        auto value = integerInRange(*text, 1, 256);
        if (!value) {
            report("-j " + *text + ": the number of workers must be from 1 to 256");
            return 2;
        }
        workers = unsigned(*value);
    }
    auto forcedType = forcedContentType(line, error);
    if (!error.empty()) {
        report(error);
        return 2;
    }
    std::optional<Shard> shard;
    if (auto text = line.value("--shard")) {
        shard = parseShard(*text, error);
        if (!shard) {
            report(error);
            return 2;
        }
    }
    if (line.operands.empty()) {
        report("thumbnail --cache needs a FILE or a folder");
        return 2;
    }
    std::string root = cacheRoot();
    if (root.empty()) {
        report("the thumbnail cache needs XDG_CACHE_HOME or HOME");
        return 1;
    }
    std::string folder = root + "/" + sizeName;
    int rootFolder = makeFolders(root) ? ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (rootFolder < 0) {
        report(root + ": " + std::strerror(errno));
        return 1;
    }
    if (auto problem = folderBelowRootProblem(rootFolder, root, sizeName)) {
        report(*problem);
        ::close(rootFolder);
        return 1;
    }

    std::vector<std::string> paths;
    for (auto const& operand : line.operands)
        paths.push_back(pathFromArgument(operand));
    auto entries = documentEntries(paths, line.has("--recursive"));
    if (shard)
        entries = entriesInShard(std::move(entries), *shard);
    Progress progress(entries.size());
    std::map<std::string, std::unique_ptr<Generator>> generators;
    std::string failFolder;
    bool failFolderWritable = false;
    int status = 0;
    std::size_t written = 0, current = 0, failed = 0, knownFailed = 0;
    // First what is known without drawing (problems, entries already current), and every generator
    // loaded, before the workers are made; then the documents left are drawn.
    std::vector<Document> drawing;
    std::vector<Generator const*> drawnBy;
    for (auto const& entry : entries) {
        std::optional<std::string> problem = entry.problem;
        if (!problem)
            problem = unreadableFileProblem(entry.path);
        auto contentType = forcedType ? forcedType : entry.contentType ? entry.contentType : contentTypeForFile(entry.path);
        if (!problem && !contentType)
            problem = "not a document type Vistrel Pro reads";
        auto& generator = contentType ? generators[*contentType] : generators[""];
        if (!problem && !generator) {
            generator = Generator::forContentType(*contentType, error);
            if (!generator)
                problem = error;
        }
        if (problem) {
            progress.say(entry.path + ": " + *problem);
            progress.step();
            status = 1;
            continue;
        }
        std::string const failBelowRoot = "fail/vistrel-" + bundleVersion(generator.get());
        if (failFolder.empty()) {
            failFolder = root + "/" + failBelowRoot;
            auto problem = folderBelowRootProblem(rootFolder, root, failBelowRoot);
            failFolderWritable = !problem;
            if (problem) {
                progress.say(*problem + "; no failure entry is written");
                status = 1;
            }
        }
        struct stat fileStatus {};
        ::stat(entry.path.c_str(), &fileStatus);
        Document document;
        document.path = entry.path;
        document.contentType = *contentType;
        document.uri = fileURIForPath(entry.path);
        document.mtime = std::to_string(fileStatus.st_mtime);
        document.size = std::to_string(fileStatus.st_size);
        document.mimeType = vs::mimeTypeForPath(entry.path);
        std::string name = md5Hex(document.uri) + ".png";
        document.entry = folder + "/" + name;
        document.entryBelowRoot = sizeName + "/" + name;
        if (failFolderWritable) {
            document.failEntry = failFolder + "/" + name;
            document.failEntryBelowRoot = failBelowRoot + "/" + name;
        }
        if (entryIsCurrent(document.entry, document.uri, document.mtime)) {
            ++current;
            progress.step();
            continue;
        }
        // A document whose failure entry is current is not drawn again, and is still one without a
        // picture: the same folder gives the same answer and exit status on every run.
        if (!document.failEntry.empty() && entryIsCurrent(document.failEntry, document.uri, document.mtime)) {
            ++knownFailed;
            status = 1;
            progress.step();
            continue;
        }
        drawing.push_back(std::move(document));
        drawnBy.push_back(generator.get());
    }

    // In a worker: draws the document and writes its entry; the answer is one of ChildStatus.
    auto draw = [&](std::size_t index) -> std::string {
        Document const& document = drawing[index];
        std::string reason;
        auto png = thumbnailPNG(*drawnBy[index], document.path, document.contentType, pixels, reason);
        if (!png)
            return std::string(1, char(NoPicture));
        bool ok = writeEntry(rootFolder, document.entryBelowRoot, document.entry, textWithSoftware(document, *png));
        return std::string(1, char(ok ? Written : NotWritten));
    };
    auto take = [&](std::size_t index, WorkerResult result) {
        Document const& document = drawing[index];
        int code = result.answer && result.answer->size() == 1 ? int((*result.answer)[0]) : -1;
        if (code == Written) {
            ++written;
        } else if (code == NotWritten) {
            progress.say(document.entry + ": cannot be written");
            status = 1;
        } else {
            // No picture, or a worker that did not come back: the cache remembers the failure so that
            // file managers do not try again until the document changes.
            bool remembered = !document.failEntry.empty()
                && writeEntry(rootFolder, document.failEntryBelowRoot, document.failEntry, textWithSoftware(document, onePixelPNG));
            ++failed;
            progress.say(document.path + (code == NoPicture ? ": no picture that can be shown" : ": drawing it failed")
                + (remembered ? " (failure entry written)" : " (no failure entry written)"));
            status = 1;
        }
        progress.step();
    };
    answerInWorkers(drawing.size(), workers, draw, take, WorkerLife { vs::keepEnginesWarm, vs::stopWarmEngines });
    progress.finish();
    ::close(rootFolder);
    if (::isatty(STDERR_FILENO) == 1 || status != 0) {
        if (status == 0 && written == 0 && failed == 0)
            report(std::to_string(current) + (current == 1 ? " document" : " documents") + " up to date");
        else
            report(std::to_string(written) + " thumbnails written, " + std::to_string(current) + " already current, "
                + std::to_string(failed + knownFailed) + " without a picture"
                + (knownFailed ? " (" + std::to_string(knownFailed) + " known from an earlier run)" : std::string())
                + ", in " + folder);
    }
    return status;
}

}
