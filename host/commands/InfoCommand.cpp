// vistrel info [options] PATH...: documents' metadata facts, as text for a person or as JSON (one object
// for one file, JSON Lines for several), read in parallel and written in the order given.
#include "host/shared/AnswersInOrder.h"
#include "host/shared/BundleLoader.h"
#include "host/commands/Commands.h"
#include "host/shared/Terminal.h"
#include "host/shared/Files.h"
#include "host/shared/ContentTypes.h"
#include "DocumentInfo.h"
#include "DocumentPages.h"
#include "host/shared/DocumentWalk.h"
#include "host/shared/Options.h"
#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Json.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace {

std::string const lateReading = "reading it took longer than " + std::to_string(vs::requestWallTime.count() / 1000) + " s";

using CopyDocumentInfo = char* (*)(char const* path, char const* contentType, unsigned options);
using FreeDocumentInfo = void (*)(char* info);

// A value as the text output shows it: a document's text and file names reach a terminal, where a
// control character in them could retitle the window, clear the screen or print text of its own.
std::string textOf(vs::Dictionary const& record, char const* key)
{
    auto const* value = vs::find(record, key);
    if (!value)
        return {};
    if (auto const* text = value->string())
        return terminalText(*text);
    if (value->isNumber())
        return vs::jsonFromValue(*value);
    return {};
}

// "name (detail, detail)" with the details that are present.
std::string line(std::string const& name, std::vector<std::string> const& details)
{
    std::string text = name;
    std::string joined;
    for (auto const& detail : details) {
        if (detail.empty())
            continue;
        joined += joined.empty() ? "" : ", ";
        joined += detail;
    }
    if (!joined.empty())
        text += "  (" + joined + ")";
    return text;
}

// Rendered pictures are measured in points, to a tenth; embedded thumbnails are bitmaps, in pixels.
std::string pictureSizeText(double width, double height, std::string const& source)
{
    auto definition = pictureSourceNamed(source);
    bool rendered = definition && definition->kind == PictureKind::Rendered;
    auto number = [&](double value) {
        char text[64];
        std::snprintf(text, sizeof text, rendered ? "%.1f" : "%.0f", value);
        std::string result = text;
        if (rendered && result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0)
            result.resize(result.size() - 2);
        return result;
    };
    return number(width) + " x " + number(height) + (rendered ? " pt" : " px");
}

vs::Array const& listOf(vs::Dictionary const& info, char const* key)
{
    static vs::Array const none;
    auto const* value = vs::find(info, key);
    return value && value->array() ? *value->array() : none;
}

// "Fonts (3):" and a line per record; where the document gives no such list at all (null), one line
// saying so, never a count of 0.
void printList(Text& out, char const* title, vs::Dictionary const& info, char const* key, char const* unknown,
    std::string (*describe)(vs::Dictionary const&))
{
    auto const* value = vs::find(info, key);
    if (!value || !value->array()) {
        out << title << ": " << unknown << "\n";
        return;
    }
    auto const& records = *value->array();
    out << title << " (" << records.size() << ")" << (records.empty() ? "" : ":") << "\n";
    for (auto const& record : records) {
        if (auto const* dictionary = record.dictionary())
            out << "  " << describe(*dictionary) << "\n";
    }
}

// The names of a list of strings, joined by ", ".
std::string joinedNames(vs::Array const& names)
{
    std::string joined;
    for (auto const& name : names) {
        if (!name.string())
            continue;
        joined += joined.empty() ? "" : ", ";
        joined += terminalText(*name.string());
    }
    return joined;
}

// "Pages: 3", then each page's size in points and millimetres (with its paper's name) where known.
void printPages(Text& out, vs::Dictionary const& info)
{
    auto const* count = vs::find(info, "pageCount");
    // A document the PDF engine draws (an Illustrator file whose bytes are PDF) knows its count, which
    // the engine reads with the picture.
    bool const engineCounts = !vs::find(info, "pictureSource") && [&] {
        auto type = vs::stringFor(info, "contentType").value_or(std::string());
        auto file = vs::stringFor(info, "file");
        if (!file || !VSutiIsIllustrator(&type))
            return false;
        vs::FileHandle handle = vs::FileHandle::forReadingAtPath(*file);
        return vs::pdfHeaderOffset(handle.readDataOfLength(1024)).has_value();
    }();
    out << "Pages: "
        << (count && count->isNumber() ? vs::jsonFromValue(*count)
                                       : std::string(engineCounts ? "- (count needs --picture)" : "-"))
        << "\n";
    auto const& sizes = listOf(info, "pageSizes");
    std::size_t number = 0;
    for (auto const& size : sizes) {
        ++number;
        auto const* pair = size.array();
        if (!pair || pair->size() != 2)
            continue;
        out << "  " << (sizes.size() > 1 ? "page " + std::to_string(number) + ": " : std::string())
            << pageSizeText(vs::Size { float((*pair)[0].doubleValue()), float((*pair)[1].doubleValue()) }) << "\n";
    }
}

void printMissing(Text& out, vs::Dictionary const& info);

void printText(Text& out, vs::Dictionary const& info)
{
    auto flag = [&](char const* key) {
        auto const* value = vs::find(info, key);
        return value && value->boolValue() ? "yes" : "no";
    };
    out << "File: " << terminalText(vs::nameMember(info, "file").value_or("")) << "\n";
    out << "Content type: " << textOf(info, "contentType") << "\n";
    if (auto warning = textOf(info, "warning"); !warning.empty())
        out << "Warning: " << warning << "\n";
    // Preflight's answers come first: what a printer acts on.
    if (vs::find(info, "missingFonts"))
        printMissing(out, info);
    out << "Metadata: " << flag("hasMetadata") << "\n";
    out << "PDF compatible: " << flag("pdfCompatible") << "\n";
    auto creator = textOf(info, "creatorTool");
    out << "Creator tool: " << (creator.empty() ? "-" : creator) << "\n";
    // What a PostScript document's comments add, shown only where it states them.
    for (auto [key, label] :
        { std::pair { "title", "Title" }, std::pair { "creationDate", "Created" }, std::pair { "for", "For" } }) {
        if (auto text = textOf(info, key); !text.empty())
            out << label << ": " << text << "\n";
    }
    printPages(out, info);
    if (auto const* source = vs::find(info, "pictureSource")) {
        auto const* size = vs::find(info, "pictureSize");
        if (source->string() && size && size->array() && size->array()->size() == 2)
            out << "Picture: " << terminalText(*source->string()) << ", "
                << pictureSizeText((*size->array())[0].doubleValue(), (*size->array())[1].doubleValue(), *source->string()) << "\n";
        else if (auto why = textOf(info, "pictureError"); !why.empty())
            out << "Picture: none (" << why << ")\n";
        else
            out << "Picture: none\n";
    }
    printList(out, "Fonts", info, "fonts", "no font list in this document", [](vs::Dictionary const& font) {
        auto name = textOf(font, "fontName");
        // With preflight, a family some of whose faces are missing names them.
        std::string missing;
        if (auto const* faces = vs::find(font, "missingFaces"); faces && faces->array())
            missing = "not installed: " + joinedNames(*faces->array());
        return line(name.empty() ? "(no name)" : name,
            { textOf(font, "fontFamily"), textOf(font, "fontType"), textOf(font, "fontFileName"), missing });
    });
    printList(out, "Links", info, "images", "no link list in this document", [](vs::Dictionary const& image) {
        // With preflight, a link found elsewhere than its recorded path says where.
        auto found = textOf(image, "foundPath");
        bool elsewhere = !found.empty() && found != textOf(image, "imagePath");
        auto const* caseNote = vs::find(image, "nameDiffersInCase");
        return line(textOf(image, "imageName"),
            { textOf(image, "imagePath"), elsewhere ? "found at " + found : "",
                caseNote && caseNote->boolValue() ? "name differs in case" : "" });
    });
    printList(out, "Swatches", info, "swatches", "no swatch list in this document", [](vs::Dictionary const& swatch) {
        return line(textOf(swatch, "swatchName"),
            { textOf(swatch, "segment"), textOf(swatch, "type"), textOf(swatch, "mode"),
                textOf(swatch, "tint").empty() ? "" : "tint " + textOf(swatch, "tint"), ColorDescriptionFromSwatchInfo(swatch) });
    });
    // The separations a printer makes: the plates, and the spot colours (each a plate of its own
    // where the document uses it).
    for (auto [key, title] : { std::pair { "plates", "Plates" }, std::pair { "spotColors", "Spot colours" } }) {
        auto const* names = vs::find(info, key);
        if (names && names->array() && !names->array()->empty())
            out << title << " (" << names->array()->size() << "): " << joinedNames(*names->array()) << "\n";
    }
}

// What preflight found missing, first in a document's block: the faces not installed (with what
// stands in for them), the links found nowhere; "unknown" where the document gives no such list.
void printMissing(Text& out, vs::Dictionary const& info)
{
    auto isFalse = [](vs::Dictionary const& record, char const* key) {
        auto const* value = vs::find(record, key);
        return value && value->isBool() && !value->boolValue();
    };
    auto const* missingFonts = vs::find(info, "missingFonts");
    auto const* faces = vs::find(info, "fontFaces");
    if (!missingFonts || !missingFonts->isNumber() || !faces || !faces->array()) {
        out << "Missing fonts: unknown (no font list in this document)\n";
    } else {
        out << "Missing fonts: " << vs::jsonFromValue(*missingFonts) << " of " << faces->array()->size()
            << (faces->array()->size() == 1 ? " face" : " faces") << " not installed\n";
        for (auto const& face : *faces->array()) {
            auto const* record = face.dictionary();
            if (!record || !isFalse(*record, "installed"))
                continue;
            auto substitute = textOf(*record, "substitute");
            auto const* embedded = vs::find(*record, "embedded");
            std::string notes = embedded && embedded->boolValue() ? "embedded in the document" : "";
            if (!substitute.empty())
                notes += (notes.empty() ? "" : ", ") + std::string("substituted by ") + substitute;
            out << "  not installed: " << textOf(*record, "fontName") << (notes.empty() ? "" : " (" + notes + ")") << "\n";
        }
    }
    auto const* missingLinks = vs::find(info, "missingLinks");
    auto const& images = listOf(info, "images");
    if (!missingLinks || !missingLinks->isNumber()) {
        out << "Missing links: unknown (no link list in this document)\n";
    } else {
        out << "Missing links: " << vs::jsonFromValue(*missingLinks) << " of " << images.size() << "\n";
        for (auto const& image : images) {
            auto const* record = image.dictionary();
            if (record && isFalse(*record, "found"))
                out << "  missing: " << textOf(*record, "imagePath") << "\n";
        }
    }
}

// What preflight found over the documents of a run, for the line that ends it.
struct FolderSummary {
    int documents = 0;
    int faces = 0, missingFaces = 0, withoutFontList = 0;
    int links = 0, missingLinks = 0, withoutLinkList = 0;
    std::vector<std::string> spotColors;

    void add(vs::Dictionary const& info)
    {
        ++documents;
        auto const* faceList = vs::find(info, "fontFaces");
        auto const* missingFonts = vs::find(info, "missingFonts");
        if (faceList && faceList->array() && missingFonts && missingFonts->isNumber()) {
            faces += int(faceList->array()->size());
            missingFaces += int(missingFonts->intValue());
        } else {
            ++withoutFontList;
        }
        auto const* linkList = vs::find(info, "images");
        auto const* missing = vs::find(info, "missingLinks");
        if (linkList && linkList->array() && missing && missing->isNumber()) {
            links += int(linkList->array()->size());
            missingLinks += int(missing->intValue());
        } else {
            ++withoutLinkList;
        }
        for (auto const& name : listOf(info, "spotColors")) {
            if (name.string() && std::find(spotColors.begin(), spotColors.end(), *name.string()) == spotColors.end())
                spotColors.push_back(*name.string());
        }
    }

    void print(Text& out) const
    {
        auto without = [](int count, char const* list) {
            return count ? " (" + std::to_string(count) + (count == 1 ? " document" : " documents") + " without a "
                    + list + " list)"
                         : std::string();
        };
        out << "Summary: " << documents << (documents == 1 ? " document" : " documents") << "\n";
        out << "  Missing fonts: " << missingFaces << " of " << faces << (faces == 1 ? " face" : " faces")
            << " not installed" << without(withoutFontList, "font") << "\n";
        out << "  Missing links: " << missingLinks << " of " << links << without(withoutLinkList, "link") << "\n";
        vs::Array names;
        for (auto const& name : spotColors)
            names.emplace_back(name);
        out << "  Spot colours (" << spotColors.size() << ")" << (spotColors.empty() ? "" : ": " + joinedNames(names))
            << "\n";
    }
};

class InfoRun {
public:
    InfoRun(std::optional<std::string> forcedType, bool picture, bool preflight)
        : m_forcedType(std::move(forcedType))
        , m_picture(picture)
        , m_preflight(preflight)
    {
    }

    Answer answer(DocumentEntry const& entry);
    // The entry's content type, or nothing when it has none.
    std::optional<std::string> contentTypeOf(DocumentEntry const& entry) const
    {
        return m_forcedType ? m_forcedType : entry.contentType ? entry.contentType : contentTypeForFile(entry.path);
    }
    // Looked up once per content type, shared by the workers.
    bool served(std::string const& contentType);
    Generator const* generator(std::string const& contentType, std::string& error);

private:
    std::optional<std::string> m_forcedType;
    bool m_picture;
    bool m_preflight;
    std::mutex m_mutex;
    std::map<std::string, bool> m_served;
    std::map<std::string, std::unique_ptr<Generator>> m_generators;
    std::map<std::string, std::string> m_generatorErrors;
};

bool InfoRun::served(std::string const& contentType)
{
    std::lock_guard lock(m_mutex);
    auto found = m_served.find(contentType);
    if (found == m_served.end())
        found = m_served.emplace(contentType, Generator::bundleForContentType(contentType) != nullptr).first;
    return found->second;
}

Generator const* InfoRun::generator(std::string const& contentType, std::string& error)
{
    std::lock_guard lock(m_mutex);
    if (!m_generators.count(contentType)) {
        std::string reason;
        m_generators[contentType] = Generator::forContentType(contentType, reason);
        m_generatorErrors[contentType] = reason;
    }
    error = m_generatorErrors[contentType];
    return m_generators[contentType].get();
}

Answer InfoRun::answer(DocumentEntry const& entry)
{
    std::string const& file = entry.path;
    if (entry.problem)
        return { {}, entry.problem };
    if (auto problem = unreadableFileProblem(file))
        return { {}, problem };
    auto contentType = contentTypeOf(entry);
    if (!contentType)
        return { {}, std::string("not a document type Vistrel Pro reads (use -c TYPE to say which it is)") };
    if (m_picture || m_preflight) {
        // The picture means decoding or rendering, preflight asking fontconfig: that is the
        // generator's work, through its bundle.
        std::string error;
        auto const* loaded = generator(*contentType, error);
        if (!loaded)
            return { {}, error };
        auto copyInfo = reinterpret_cast<CopyDocumentInfo>(loaded->symbol("VistrelCopyDocumentInfoWithOptionsJSON"));
        auto freeInfo = reinterpret_cast<FreeDocumentInfo>(loaded->symbol("VistrelFreeDocumentInfo"));
        if (!copyInfo || !freeInfo)
            return { {}, std::string("the generator does not offer document information") };
        unsigned options
            = (m_picture ? VistrelDocumentInfoPicture : 0u) | (m_preflight ? VistrelDocumentInfoPreflight : 0u);
        std::unique_ptr<char, FreeDocumentInfo> info(copyInfo(file.c_str(), contentType->c_str(), options), freeInfo);
        if (!info)
            return { {}, std::string("the generator gave no document information") };
        return { info.get(), std::nullopt };
    }
    // Only types a generator serves are documents we know how to read; a type forced with -c is read
    // as it is, the generator's families deciding what it is.
    if (!m_forcedType && !served(*contentType))
        return { {}, "no generator for content type " + *contentType };
    // The facts are the metadata parsers' alone, linked in here so that scripts asking about many
    // files pay for no image library and no bundle loading.
    return { vs::jsonFromObject(documentFacts(file, *contentType)), std::nullopt };
}

// Answers every entry and hands each answer to `deliver` in the entries' order. The facts are read in
// this process, which bounds itself: its memory to a request's (and its threads' stacks), and each
// document's reading to a request's time. One document alone ends the process at its deadline with
// `aloneLate` (its line, and where it goes); of several, one read too long gets its error line and
// the rest go on. Drawing (--picture, --preflight), the engines keep their own limits and end a
// document at its request's deadline; the host's reading is ended hostDeadlineGrace after that, and the
// decoders are bounded by the pixels they may make. Returns whether a document was given up: its
// thread still reads, so the caller ends the process rather than returning.
bool answerAll(InfoRun& run, std::vector<DocumentEntry> const& entries, unsigned workers, bool drawing,
    std::function<void(DocumentEntry const&, Answer const&)> const& deliver, std::pair<std::string, int> const& aloneLate)
{
    auto const wallTime = drawing ? vs::requestWallTime + vs::hostDeadlineGrace : vs::requestWallTime;
    if (entries.size() == 1) {
        if (!drawing)
            vs::limitProcessMemory();
        vs::armProcessDeadline(aloneLate.first, aloneLate.second, wallTime);
        Answer answer;
        try {
            answer = run.answer(entries.front());
        } catch (std::bad_alloc const&) {
            answer = { {}, std::string("reading it needed more memory than a document may take") };
        }
        vs::disarmProcessDeadline();
        deliver(entries.front(), answer);
        return false;
    }
    workers = std::max(1u, std::min<unsigned>(workers, unsigned(entries.size())));
    if (!drawing)
        vs::limitProcessMemory(vs::requestMemoryBytes, workers + 1);
    return answerInOrder(
        entries.size(), workers, wallTime, [&](std::size_t index) { return run.answer(entries[index]); },
        [&](std::size_t index, Answer const& answer) { deliver(entries[index], answer); }, lateReading);
}

// Where info --thumbnails writes: a folder, open, and the pictures' size.
struct ThumbnailFolder {
    std::string path;
    int descriptor = -1;
    int size = 0;
    ThumbnailMaker make = nullptr;
};

// obj with "thumbnail": value added as its last member.
std::string withThumbnail(std::string const& object, std::optional<std::string> const& path)
{
    std::string member;
    if (path)
        vs::appendNameMember(member, "thumbnail", *path);
    else
        member = "\"thumbnail\": null";
    auto close = object.rfind('}');
    if (close == std::string::npos)
        return object;
    auto before = object.find_last_not_of(" \t\r\n", close == 0 ? 0 : close - 1);
    bool empty = before == std::string::npos || object[before] == '{';
    return object.substr(0, close) + (empty ? "" : ", ") + member + object.substr(close);
}

// One entry answered with its thumbnail, in a child process so that a document that brings its
// reader down costs only its own line. The answer comes back through a memory file: kind, text and
// a line to report, separated by NULs.
std::string answerWithThumbnail(InfoRun& run, DocumentEntry const& entry, ThumbnailFolder const& folder, bool claimed)
{
    Answer answer = run.answer(entry);
    if (answer.error)
        return std::string("E") + '\0' + *answer.error + '\0';
    std::optional<std::string> written;
    std::string problem;
    std::string where = vs::stringByAppendingPathComponent(folder.path, entry.relativePath + ".png");
    std::string error;
    auto contentType = run.contentTypeOf(entry);
    Generator const* generator = contentType ? run.generator(*contentType, error) : nullptr;
    if (claimed) {
        problem = where + ": another document's thumbnail is written there";
    } else if (generator && folder.make) {
        if (auto bytes = folder.make(*generator, entry.path, *contentType, folder.size, error)) {
            if (auto failure
                = writeFileBelowFolder(folder.descriptor, entry.relativePath + ".png", *bytes, 0666, where))
                problem = *failure;
            else
                written = where;
        }
    }
    return std::string("A") + '\0' + withThumbnail(answer.json, written) + '\0' + problem;
}

// As answerAll, in worker processes (DocumentWorkers.h), `workers` at a time; the lines go out in
// the entries' order.
int answerAllInWorkers(InfoRun& run, std::vector<DocumentEntry> const& entries, unsigned workers,
    ThumbnailFolder const& folder, std::function<void(DocumentEntry const&, Answer const&)> const& deliver, WorkerLife const& life)
{
    // The generators are loaded here, once, before the workers are made; which entry first takes a
    // relative path (the others' pictures get none) is settled in the entries' order.
    std::vector<bool> taken(entries.size());
    std::set<std::string> claimed;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto const& entry = entries[index];
        std::string error;
        if (!entry.problem) {
            if (auto contentType = run.contentTypeOf(entry)) {
                run.served(*contentType);
                run.generator(*contentType, error);
            }
        }
        taken[index] = !claimed.insert(entry.relativePath).second;
    }
    std::vector<std::optional<Answer>> answers(entries.size());
    std::size_t delivered = 0;
    int status = 0;
    auto answer = [&](std::size_t index) {
        try {
            return answerWithThumbnail(run, entries[index], folder, taken[index]);
        } catch (std::exception const& failure) {
            return std::string("E") + '\0' + failure.what() + '\0';
        }
    };
    auto take = [&](std::size_t index, WorkerResult result) {
        std::string const text = result.answer.value_or(std::string());
        auto first = text.find('\0');
        auto second = first == std::string::npos ? first : text.find('\0', first + 1);
        if (!result.answer || second == std::string::npos) {
            answers[index] = Answer { {},
                std::string(result.signal ? "reading it failed (its process ended by a signal)" : "reading it failed") };
        } else if (text[0] == 'E') {
            answers[index] = Answer { {}, text.substr(first + 1, second - first - 1) };
        } else {
            answers[index] = Answer { text.substr(first + 1, second - first - 1), std::nullopt };
            if (second + 1 < text.size()) {
                report(terminalText(text.substr(second + 1)));
                status = 1;
            }
        }
        while (delivered < entries.size() && answers[delivered]) {
            deliver(entries[delivered], *answers[delivered]);
            answers[delivered].reset();
            ++delivered;
        }
    };
    answerInWorkers(entries.size(), workers, answer, take, life);
    return status;
}

}

int runInfo(Arguments const& arguments, ThumbnailMaker thumbnails, WorkerLife const& thumbnailWorkers)
{
    std::string error;
    auto line = parseCommandLine(arguments,
        { { nullptr, "--json", nullptr }, { nullptr, "--picture", nullptr }, { nullptr, "--preflight", nullptr },
            { "-c", "--content-type", "TYPE" }, { "-r", "--recursive", nullptr }, { "-j", "--jobs", "N" },
            { nullptr, "--shard", "I/N" }, { nullptr, "--thumbnails", "DIR" }, { "-s", "--size", "SIZE" } },
        error);
    if (!line) {
        report(error);
        return 2;
    }
    bool json = line->has("--json");
    bool picture = line->has("--picture");
    bool preflight = line->has("--preflight");
    auto forcedType = forcedContentType(*line, error);
    if (!error.empty()) {
        report(error);
        return 2;
    }
    unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    if (auto text = line->value("--jobs")) {
        auto value = integerInRange(*text, 1, 256);
        if (!value) {
            report("-j " + *text + ": the number of workers must be from 1 to 256");
            return 2;
        }
        workers = unsigned(*value);
    }
    std::optional<Shard> shard;
    if (auto text = line->value("--shard")) {
        shard = parseShard(*text, error);
        if (!shard) {
            report(error);
            return 2;
        }
    }
    ThumbnailFolder folder;
    auto thumbnailFolder = line->value("--thumbnails");
    if (thumbnailFolder && !json) {
        report("--thumbnails goes with --json: each document's line says where its thumbnail is");
        return 2;
    }
    if (line->has("--size") && !thumbnailFolder) {
        report("-s goes with --thumbnails");
        return 2;
    }
    if (thumbnailFolder) {
        auto size = thumbnailSize(*line, error);
        if (!size) {
            report(error);
            return 2;
        }
        folder.size = *size;
        folder.path = *thumbnailFolder;
        folder.make = thumbnails;
        if (!folder.make) {
            report("--thumbnails needs the drawing host");
            return 1;
        }
    }
    std::vector<std::string> paths;
    for (auto const& operand : line->operands)
        paths.push_back(pathFromArgument(operand));
    if (paths.empty()) {
        report("info needs a FILE or a folder");
        return 2;
    }
    if (thumbnailFolder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder.path, ignored);
        folder.descriptor = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.descriptor < 0) {
            report(terminalText(folder.path + ": " + std::strerror(errno)));
            return 1;
        }
    }

    auto entries = documentEntries(paths, line->has("--recursive"));
    if (shard)
        entries = entriesInShard(std::move(entries), *shard);
    // One file named alone answers as it always has: its object, or one line on stderr.
    bool isFolder = false;
    bool single = !shard && paths.size() == 1 && !(vs::fileExistsAtPath(paths.front(), isFolder) && isFolder);
    InfoRun run(forcedType, picture, preflight);
    int status = 0;
    bool first = true;
    // A folder checked as text ends with what it holds in all.
    FolderSummary summary;
    bool const summarize = preflight && !json && !single;
    auto deliver = [&](DocumentEntry const& entry, Answer const& answer) {
        std::string text = answer.json;
        std::optional<std::string> problem = answer.error;
        std::optional<vs::Value> value;
        if (!problem && !json) {
            value = vs::valueFromJSON(text);
            if (!value || !value->dictionary())
                problem = "the generator's document information is not a JSON object";
        }
        if (problem) {
            status = 1;
            if (json && !single) {
                vs::OrderedObject failure { { "file", vs::Value(entry.path) }, { "error", vs::Value(*problem) } };
                if (thumbnailFolder)
                    failure.emplace_back("thumbnail", vs::Value());
                writeOutput(vs::jsonFromObject(failure) + "\n");
            } else {
                report(terminalText(entry.path + ": " + *problem));
            }
            return;
        }
        if (json) {
            text += '\n';
            writeOutput(text);
        } else {
            Text answer;
            if (!first)
                answer << "\n";
            printText(answer, *value->dictionary());
            writeOutput(answer.value);
            if (summarize)
                summary.add(*value->dictionary());
        }
        first = false;
    };
    if (thumbnailFolder) {
        if (answerAllInWorkers(run, entries, workers, folder, deliver, thumbnailWorkers) != 0)
            status = 1;
        ::close(folder.descriptor);
    } else {
        // Alone, a document read too long gives the line of a document that cannot be read.
        std::pair<std::string, int> aloneLate;
        if (entries.size() == 1 && json && !single) {
            aloneLate = { vs::jsonFromObject({ { "file", vs::Value(entries.front().path) }, { "error", vs::Value(lateReading) } }) + "\n",
                STDOUT_FILENO };
        } else if (entries.size() == 1) {
            aloneLate = { "vistrel: " + terminalText(entries.front().path + ": " + lateReading) + "\n", STDERR_FILENO };
        }
        if (answerAll(run, entries, workers, picture || preflight, deliver, aloneLate))
            endAfterFlushing(1);
    }
    if (summarize && summary.documents) {
        Text out;
        out << "\n";
        summary.print(out);
        writeOutput(out.value);
    }
    std::fflush(stdout);
    return status;
}


bool answerAsInfo(InfoReading const& reading, std::vector<DocumentEntry> const& entries,
    std::function<void(DocumentEntry const&, Answer const&)> const& deliver, bool& gaveUp, std::string& error)
{
    InfoRun run(std::nullopt, false, true);
    gaveUp = false;
    if (!reading.thumbnailFolder.empty()) {
        ThumbnailFolder folder { reading.thumbnailFolder, -1, reading.thumbnailSize, reading.thumbnails };
        std::error_code ignored;
        std::filesystem::create_directories(folder.path, ignored);
        folder.descriptor = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.descriptor < 0) {
            error = folder.path + ": " + std::strerror(errno);
            return false;
        }
        answerAllInWorkers(run, entries, reading.workers, folder, deliver, reading.thumbnailWorkers);
        ::close(folder.descriptor);
        return true;
    }
    // As answerAll with several documents, whatever their number: one given up does not end the process.
    unsigned workers = std::max(1u, std::min<unsigned>(reading.workers, unsigned(std::max<std::size_t>(entries.size(), 1))));
    gaveUp = answerInOrder(
        entries.size(), workers, vs::requestWallTime + vs::hostDeadlineGrace, [&](std::size_t index) { return run.answer(entries[index]); },
        [&](std::size_t index, Answer const& answer) { deliver(entries[index], answer); }, lateReading);
    return true;
}

}
