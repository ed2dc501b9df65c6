// vistrel catalog update|find|report|sql|import: an archive's facts in a database, kept current by
// reading again only what changed, and asked without reading the archive.
#include "host/catalog/CatalogCommand.h"

#include "host/catalog/Catalog.h"
#include "host/commands/Commands.h"
#include "host/shared/DocumentWalk.h"
#include "host/shared/Files.h"
#include "host/shared/Options.h"
#include "host/shared/Terminal.h"

#include "platform/core/FileSystem.h"
#include "platform/core/Json.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace host::catalog {

namespace {

using Clock = std::chrono::steady_clock;

// Documents stored per transaction: an interrupted update keeps every whole batch it stored.
constexpr std::size_t batchDocuments = 1024;
// Runs the catalog subcommands against a Catalog. update walks the given folders and compares each
// document's file state and thumbnail with what storedBelow found. It reads only the changed
// documents through answerAsInfo, stores each answer in batched transactions, and then drops the
// stored documents the walk no longer saw. import stores lines of info JSON, one input file per
// transaction. find builds one SELECT from its options with every value bound as a parameter,
// report prints grouped counts, and sql runs the person's statements on a read-only connection
// guarded by an authorizer. runCatalog dispatches on the first argument and turns any CatalogError
// into status 1.
constexpr auto batchTime = std::chrono::milliseconds(2000);

// A path made absolute by the current folder, its "." and ".." and repeated slashes resolved by
// name (links are not followed: the walk names documents through the path as given).
std::string absolutePath(std::string const& path)
{
    // Purely lexical, so the result names the document the way the path was given: with current
    // folder /home/u, 'x/../y/' becomes /home/u/y, and '/' stays '/' because the loop keeps at
    // least one character.
    std::filesystem::path whole = path;
    if (whole.is_relative())
        whole = std::filesystem::current_path() / whole;
    std::string text = whole.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string catalogPath(CommandLine const& line)
{
    // --db wins over the default, and it goes through pathFromArgument like every other path
    // operand.
    auto given = line.value("--db");
    return given ? pathFromArgument(*given) : defaultCatalogPath();
}

void makeParentFolder(std::string const& path)
{
    // Failures are ignored here. A folder that cannot be made surfaces as the Catalog's own open
    // error, with the path.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
}

// The line info --json gives a document it cannot answer.
std::string errorLine(std::string const& path, std::string const& error, bool thumbnails)
{
    // Holds the document's path under file and, when thumbnails were asked for, a thumbnail key
    // with a null value, so that store finds the key present.
    vs::OrderedObject failure { { "file", vs::Value(path) }, { "error", vs::Value(error) } };
    if (thumbnails)
        failure.emplace_back("thumbnail", vs::Value());
    return vs::jsonFromObject(failure);
}

// The count, the rate and the time left, on one line of a terminal; nothing elsewhere.
class Progress {
public:
    // Shown only when stderr is a terminal and there is something to read, so redirected output
    // and logs get no control sequences.
    explicit Progress(std::size_t total)
        : m_total(total)
        , m_shown(::isatty(STDERR_FILENO) == 1 && total > 0)
    {
    }
    void step(std::size_t done)
    {
        auto now = Clock::now();
        // Redrawn at most every 250 ms, which keeps the cost small when thousands of documents are
        // delivered.
        if (!m_shown || now - m_last < std::chrono::milliseconds(250))
            return;
        m_last = now;
        double seconds = std::chrono::duration<double>(now - m_start).count();
        // The rate is the average since construction: 500 done in 10 s is 50/s, and with 1500 in
        // all it shows 20 s left.
        double rate = seconds > 0 ? double(done) / seconds : 0;
        char text[160];
        // \r returns to the start of the line and ESC[K clears it, so each draw overwrites the
        // last.
        std::snprintf(text, sizeof text, "\r\033[Kcatalog: %zu of %zu read, %.0f/s, %.0f s left", done, m_total, rate,
            rate > 0 ? double(m_total - done) / rate : 0.0);
        std::fputs(text, stderr);
        m_drawn = true;
    }
    // Clears the line only if something was drawn, so the summary written afterwards starts on a
    // clean line.
    ~Progress()
    {
        if (m_drawn)
            std::fputs("\r\033[K", stderr);
    }

private:
    std::size_t m_total;
    bool m_shown;
    bool m_drawn { false };
    Clock::time_point m_start { Clock::now() };
    Clock::time_point m_last { Clock::now() };
};

// Commits every batch and opens the next one.
class Batches {
public:
    explicit Batches(Catalog& catalog)
        : m_catalog(catalog)
    {
    }
    // Called once after each stored document. The batch is committed when its count reaches 1024
    // or 2 s have passed since it opened; the next add or open starts a new one.
    void add()
    {
        if (!m_open) {
            m_catalog.begin();
            m_open = true;
            m_started = Clock::now();
        }
        if (++m_count >= batchDocuments || Clock::now() - m_started >= batchTime)
            finish();
    }
    // Called before store, so every document lands inside an open transaction, including the first
    // one of a new batch.
    void open()
    {
        if (!m_open) {
            m_catalog.begin();
            m_open = true;
            m_started = Clock::now();
        }
    }
    // Safe to call with no batch open. It also resets the count, so the next batch starts from
    // zero.
    void finish()
    {
        if (m_open)
            m_catalog.commit();
        m_open = false;
        m_count = 0;
    }

private:
    Catalog& m_catalog;
    bool m_open { false };
    std::size_t m_count { 0 };
    Clock::time_point m_started;
};

// One stored document as storedBelow found it. seen is set when the walk meets the same path, and
// whatever is still unseen at the end may be removed.
struct Stored {
    std::int64_t id = 0;
    std::optional<FileState> state;
    std::string thumbnail;
    bool thumbnailAsked = false; // read with --thumbnails: thumbnail is where it went, or empty
    bool seen = false;
};

// The documents stored at root or below it, by path.
std::map<std::string, Stored> storedBelow(Catalog& catalog, std::string const& root)
{
    std::map<std::string, Stored> stored;
    Statement query(catalog.database(),
        "SELECT id, path, device, inode, size, mtime_ns, thumbnail FROM documents WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
    // A range over the blob paths: everything that starts with root + '/' sorts at or above root +
    // '/' and below root + '0', since '0' is the byte after '/'. With root /a, /a/x matches and
    // /ab does not. For root '/' the base is empty, so the range '/'..'0' covers every absolute
    // path.
    std::string base = root == "/" ? "" : root;
    query.bindBlob(1, root).bindBlob(2, base + "/").bindBlob(3, base + "0");
    while (query.step()) {
        Stored entry;
        entry.id = query.integer(0);
        // store writes the four state columns together or leaves them all NULL, so a row gives a
        // state only when its device and mtime_ns are both present.
        if (!query.isNull(2) && !query.isNull(5))
            entry.state = FileState { query.integer(2), query.integer(3), query.integer(4), query.integer(5) };
        entry.thumbnail = query.bytes(6);
        // A NULL thumbnail means none was asked for. An empty blob means one was asked for and the
        // document gave none. Anything else is the path the thumbnail was written to.
        entry.thumbnailAsked = !query.isNull(6);
        stored.emplace(query.bytes(1), std::move(entry));
    }
    return stored;
}

int runUpdate(Arguments const& arguments, CatalogDrawing const& drawing)
{
    std::string error;
    auto line = parseCommandLine(arguments,
        { { nullptr, "--db", "FILE" }, { "-j", "--jobs", "N" }, { nullptr, "--shard", "I/N" }, { nullptr, "--thumbnails", "DIR" },
            { "-s", "--size", "SIZE" } },
        error);
    if (!line) {
        report(error);
        return 2;
    }
    InfoReading reading;
    // hardware_concurrency may report 0, hence the floor of one worker.
    reading.workers = std::max(1u, std::thread::hardware_concurrency());
    if (auto text = line->value("--jobs")) {
        auto value = integerInRange(*text, 1, 256);
        if (!value) {
            report("-j " + *text + ": the number of workers must be from 1 to 256");
            return 2;
        }
        reading.workers = unsigned(*value);
    }
    std::optional<Shard> shard;
    if (auto text = line->value("--shard")) {
        shard = parseShard(*text, error);
        if (!shard) {
            report(error);
            return 2;
        }
    }
    // -s only sizes thumbnails, so it is refused on its own rather than ignored.
    if (line->has("--size") && !line->has("--thumbnails")) {
        report("-s goes with --thumbnails");
        return 2;
    }
    if (auto folder = line->value("--thumbnails")) {
        auto size = thumbnailSize(*line, error);
        if (!size) {
            report(error);
            return 2;
        }
        // Made absolute so the thumbnail paths compared with the stored ones below do not depend
        // on the folder the command was run from.
        reading.thumbnailFolder = absolutePath(pathFromArgument(*folder));
        reading.thumbnailSize = *size;
        reading.thumbnails = drawing.thumbnails;
        reading.thumbnailWorkers = drawing.workers;
    }
    std::vector<std::string> roots;
    int status = 0;
    for (auto const& operand : line->operands) {
        // A folder not there now (an archive's volume not mounted) is left as the catalogue has it,
        // rather than taken for an archive whose documents were all removed.
        std::string root = absolutePath(pathFromArgument(operand));
        struct stat status_ {};
        if (::stat(root.c_str(), &status_) != 0) {
            report(terminalText(root + ": " + std::strerror(errno) + "; what the catalogue has below it is kept"));
            status = 1;
            continue;
        }
        roots.push_back(root);
    }
    // Checked after the loop, so missing folders are reported first. If every operand is missing,
    // the run goes on with no roots, and only a summary of zeros is written.
    if (line->operands.empty()) {
        report("catalog update needs a folder (or a FILE)");
        return 2;
    }
    auto const start = Clock::now();
    std::string path = catalogPath(*line);
    makeParentFolder(path);
    // Opened for writing only after the arguments are checked. This may wait for another update's
    // lock.
    Catalog catalog(path, Catalog::Access::Write);

    // What is stored below each root, and which of it the walk finds unchanged.
    std::vector<std::map<std::string, Stored>> stored;
    // One map per root, in the same order as roots, which the removal loop below relies on.
    for (auto const& root : roots)
        stored.push_back(storedBelow(catalog, root));
    auto entries = documentEntries(roots, true);
    // With --shard only this shard's documents are read. Stored documents of other shards stay
    // unseen, and the removal loop filters them out by shard.
    if (shard)
        entries = entriesInShard(std::move(entries), *shard);
    std::vector<DocumentEntry> toRead;
    std::vector<std::optional<FileState>> states;
    std::size_t unchanged = 0;
    // Folders the walk could not read: what is stored below them stays.
    std::vector<std::string> unread;
    // A first pass collects unreadable folders as prefixes ending in a slash: /arch/locked/
    // protects /arch/locked/a.pdf but not /arch/lockedX.pdf.
    for (auto const& entry : entries) {
        struct stat status_ {};
        if (entry.problem && ::stat(entry.path.c_str(), &status_) == 0 && S_ISDIR(status_.st_mode))
            unread.push_back(entry.path + "/");
    }
    for (auto& entry : entries) {
        // These folders are not documents: each is reported, skipped, and sets status to 1.
        if (entry.problem && std::find(unread.begin(), unread.end(), entry.path + "/") != unread.end()) {
            report(terminalText(entry.path + ": " + *entry.problem + "; what the catalogue has below it is kept"));
            status = 1;
            continue;
        }
        // A document the walk flagged with a problem gets no state, so it is always read and
        // stored without one.
        auto state = entry.problem ? std::nullopt : fileState(entry.path);
        Stored* known = nullptr;
        // Looked up in every root's map, since overlapping roots can hold the same path; each
        // match is marked seen.
        for (auto& below : stored) {
            if (auto found = below.find(entry.path); found != below.end()) {
                found->second.seen = true;
                known = &found->second;
            }
        }
        // Where this run would put the document's thumbnail: the folder, then the path relative to
        // its root, then .png.
        std::string thumbnail = reading.thumbnailFolder.empty()
            ? std::string()
            : vs::stringByAppendingPathComponent(reading.thumbnailFolder, entry.relativePath + ".png");
        // The thumbnail counts as present in three cases: no thumbnail is wanted, the stored one
        // is exactly the expected path, or one was asked for before and the document gave none. A
        // thumbnail wanted in a new folder therefore forces a reread.
        bool hasThumbnail = thumbnail.empty() || (known && (known->thumbnail == thumbnail || (known->thumbnailAsked && known->thumbnail.empty())));
        // Unchanged needs a stored row, a current state, and equal device, inode, size and mtime.
        // A missing state on either side means the document is read again.
        if (known && state && known->state == state && hasThumbnail) {
            ++unchanged;
            continue;
        }
        toRead.push_back(std::move(entry));
        states.push_back(state);
    }

    Batches batches(catalog);
    Progress progress(toRead.size());
    std::size_t read = 0;
    std::optional<std::string> failure;
    // Called for each answer. entry must be an element of toRead, because its index there, found
    // by pointer difference, picks its state from states.
    auto deliver = [&](DocumentEntry const& entry, Answer const& answer) {
        // After the first failure, every later answer is dropped without being stored or counted.
        if (failure)
            return;
        try {
            batches.open();
            // A document the reader could not answer is stored as an error line, so its row exists
            // with the error and NULL for the other facts.
            std::string text = answer.error ? errorLine(entry.path, *answer.error, !reading.thumbnailFolder.empty()) : answer.json;
            catalog.store(entry.path, states[std::size_t(&entry - toRead.data())], text);
            batches.add();
        } catch (std::exception const& problem) {
            failure = problem.what();
        }
        progress.step(++read);
    };
    bool gaveUp = false;
    // If reading fails as a whole, batches already committed stay. The open one is rolled back
    // when the catalogue closes.
    if (!answerAsInfo(reading, toRead, deliver, gaveUp, error)) {
        report(terminalText(error));
        return 1;
    }
    if (failure) {
        report(*failure);
        endAfterFlushing(1);
    }
    // Commits the last, partly filled batch.
    batches.finish();

    // Documents gone from the folders walked (of this shard, with --shard) are dropped together.
    std::size_t removed = 0;
    // All removals share one transaction, so they land together.
    catalog.begin();
    for (std::size_t index = 0; index < roots.size(); ++index) {
        for (auto const& [file, entry] : stored[index]) {
            // Kept: documents the walk saw, and anything under a folder it could not read.
            if (entry.seen || std::any_of(unread.begin(), unread.end(), [&](std::string const& folder) { return file.rfind(folder, 0) == 0; }))
                continue;
            if (shard) {
                auto const& root = roots[index];
                // The shard is decided on the path relative to its root: root /arch and
                // /arch/x/a.pdf give x/a.pdf. A root that is itself a document uses its last
                // component.
                std::string relative = file == root ? vs::lastPathComponent(root) : file.substr(root == "/" ? 1 : root.size() + 1);
                if (shardOfPath(relative, shard->count) != shard->index)
                    continue;
            }
            // Cascades to the document's pages, fonts, links, swatches and lines rows.
            catalog.remove(entry.id);
            ++removed;
        }
    }
    catalog.commit();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char summary[200];
    std::snprintf(summary, sizeof summary, "%zu documents read, %zu unchanged, %zu removed, in %.1f s\n", read, unchanged,
        removed, seconds);
    writeOutput(summary);
    if (gaveUp)
        endAfterFlushing(status);
    return status;
}

// The bytes a shard's line names: its "fileBytes" when the name is not UTF-8.
int runImport(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments, { { nullptr, "--db", "FILE" } }, error);
    if (!line) {
        report(error);
        return 2;
    }
    if (line->operands.empty()) {
        report("catalog import needs a FILE.jsonl (lines of vistrel info -r --json)");
        return 2;
    }
    std::string path = catalogPath(*line);
    makeParentFolder(path);
    // Holds the writer's lock for the whole import, like update.
    Catalog catalog(path, Catalog::Access::Write);
    int status = 0;
    std::size_t imported = 0;
    for (auto const& operand : line->operands) {
        std::string file = pathFromArgument(operand);
        std::ifstream in(file, std::ios::binary);
        // The input file's own mtime, read now, is the limit for trusting the documents' current
        // states below.
        auto shardState = fileState(file);
        if (!in || !shardState) {
            report(terminalText(file) + ": cannot be read");
            status = 1;
            continue;
        }
        // A shard lands whole or not at all.
        catalog.begin();
        std::string text;
        std::size_t number = 0, count = 0;
        std::optional<std::string> problem;
        // number counts every line, blank ones included, so messages name the line as an editor
        // shows it.
        while (std::getline(in, text)) {
            ++number;
            if (text.empty())
                continue;
            auto value = vs::valueFromJSON(text);
            // A line must be a JSON object with a non-empty file member. The first line that is
            // not stops this input file and rolls it back.
            auto name = value && value->dictionary() ? vs::nameMember(*value->dictionary(), "file") : std::nullopt;
            if (!name || name->empty()) {
                problem = terminalText(file) + ":" + std::to_string(number) + ": not a line of vistrel info --json";
                break;
            }
            // A relative name is resolved against the current folder, not against the input file's
            // location.
            std::string document = absolutePath(*name);
            // The document as it is now, when it has not changed since the shard was written;
            // else nothing, so that the next update reads it again.
            auto state = fileState(document);
            // A document modified after the input file was written keeps a NULL state, so the next
            // update reads it again even when size and inode match.
            if (state && state->modified > shardState->modified)
                state.reset();
            catalog.store(document, state, text);
            ++count;
        }
        if (problem) {
            // Undoes everything stored from this file before the bad line. Files handled earlier
            // stay committed.
            catalog.execute("ROLLBACK");
            report(*problem + "; nothing of it imported");
            status = 1;
            continue;
        }
        catalog.commit();
        imported += count;
    }
    writeOutput(std::to_string(imported) + " documents imported\n");
    return status;
}

// LIKE's wildcards in text taken as themselves.
std::string likeEscaped(std::string const& text)
{
    // Puts a backslash before each %, _ and \, matching the ESCAPE '\' clause in find: 50%_off
    // becomes 50\%\_off.
    std::string escaped;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// "A4", "Letter", or WxH in points ("595x842") or millimetres ("210x297mm").
struct PageSize {
    std::optional<std::string> paper;
    double width = 0, height = 0;
};

std::optional<PageSize> parsePageSize(std::string const& text)
{
    // Tried as WxH only when it starts with a digit and has an x after the first character.
    // Anything else non-empty is a paper name, so A4 and even 12 are names.
    auto x = text.find_first_of("xX");
    if (x != std::string::npos && x > 0 && std::isdigit(static_cast<unsigned char>(text[0]))) {
        std::string rest = text.substr(x + 1);
        double scale = 1;
        // The mm suffix scales by 72/25.4 points per millimetre: 210x297mm becomes about 595.3 by
        // 841.9 points. It applies to both numbers, though it is written only after the height.
        if (rest.size() > 2 && rest.compare(rest.size() - 2, 2, "mm") == 0) {
            scale = 72 / 25.4;
            rest.resize(rest.size() - 2);
        }
        char* end = nullptr;
        std::string first = text.substr(0, x);
        double width = std::strtod(first.c_str(), &end);
        // The width must be the whole text before the x, so '21cm x 29' fails here.
        if (*end)
            return std::nullopt;
        double height = std::strtod(rest.c_str(), &end);
        // Both sides must parse fully and be positive; !(width > 0) also rejects NaN.
        if (*end || rest.empty() || !(width > 0) || !(height > 0))
            return std::nullopt;
        return PageSize { std::nullopt, width * scale, height * scale };
    }
    if (text.empty())
        return std::nullopt;
    return PageSize { text, 0, 0 };
}

int runFind(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments,
        { { nullptr, "--db", "FILE" }, { nullptr, "--json", nullptr }, { nullptr, "--font", "NAME" },
            { nullptr, "--font-not-installed", nullptr }, { nullptr, "--missing-links", nullptr }, { nullptr, "--spot", "NAME" },
            { nullptr, "--creator", "TEXT" }, { nullptr, "--page-size", "SIZE" }, { "-c", "--content-type", "TYPE" } },
        error);
    if (!line) {
        report(error);
        return 2;
    }
    if (!line->operands.empty()) {
        report("catalog find takes options only (vistrel catalog find --help)");
        return 2;
    }
    // forcedContentType reads -c itself. An error from it stops the run before any SQL is built.
    auto forcedType = forcedContentType(*line, error);
    if (!error.empty()) {
        report(error);
        return 2;
    }
    // Each question adds a condition; what the person typed goes in as a bound parameter only.
    bool json = line->has("--json");
    // WHERE 1 lets every option append ' AND ...' without tracking whether it is the first
    // condition. With --json the whole stored line comes from lines through a subquery.
    std::string sql = json ? "SELECT path, (SELECT info FROM lines WHERE document_id = id) FROM documents WHERE 1"
                           : "SELECT path, NULL FROM documents WHERE 1";
    std::vector<std::pair<bool, std::string>> texts; // (is a number?, value) in parameter order
    std::vector<double> numbers;
    // Each value takes the next numbered parameter, ?1, ?2 and so on. The returned name may appear
    // more than once in the SQL, as --font uses it.
    auto parameter = [&](std::string value) {
        texts.emplace_back(false, std::move(value));
        return "?" + std::to_string(texts.size());
    };
    // Options are read in the order given and every condition is joined with AND, so --font A
    // --font B finds documents that use both.
    for (auto const& option : line->options) {
        std::string const& value = option.value ? *option.value : std::string();
        if (option.name == "--font") {
            auto name = parameter(value);
            // The NOCASE collation on font_name and font_family makes the match case-insensitive.
            sql += " AND id IN (SELECT document_id FROM fonts WHERE font_name = " + name
                + " UNION SELECT document_id FROM fonts WHERE font_family = " + name + ")";
        } else if (option.name == "--font-not-installed") {
            sql += " AND id IN (SELECT document_id FROM fonts WHERE installed = 0)";
        } else if (option.name == "--missing-links") {
            sql += " AND id IN (SELECT document_id FROM links WHERE found = 0)";
        } else if (option.name == "--spot") {
            // type is NOCASE too, so rows typed Spot also match.
            sql += " AND id IN (SELECT document_id FROM swatches WHERE swatch_name = " + parameter(value) + " AND type = 'spot')";
        } else if (option.name == "--creator") {
            // Matches anywhere in creator_tool. LIKE ignores case for ASCII letters by default.
            sql += " AND creator_tool LIKE '%' || " + parameter(likeEscaped(value)) + " || '%' ESCAPE '\\'";
        } else if (option.name == "--content-type") {
            sql += " AND content_type = " + parameter(*forcedType);
        } else if (option.name == "--page-size") {
            auto size = parsePageSize(value);
            if (!size) {
                report("--page-size " + terminalText(value) + ": give a paper's name (A4, Letter) or WxH in points or millimetres (595x842, 210x297mm)");
                return 2;
            }
            if (size->paper) {
                auto name = parameter(*size->paper);
                // Also matches rows whose paper is the name followed by ' landscape'.
                sql += " AND id IN (SELECT document_id FROM pages WHERE paper = " + name + " OR paper = " + name + " || ' landscape')";
            } else {
                // Within a point, either way round.
                auto w = parameter(std::to_string(size->width)), h = parameter(std::to_string(size->height));
                // Allows one point either way, in either orientation: 595x842 matches a page of
                // 842 by 595.3.
                sql += " AND id IN (SELECT document_id FROM pages WHERE (abs(width - " + w + ") <= 1 AND abs(height - " + h
                    + ") <= 1) OR (abs(width - " + h + ") <= 1 AND abs(height - " + w + ") <= 1))";
                // The two parameters just added are marked numeric, so they are bound as doubles.
                // std::to_string kept six decimals, for example 595.275591 for 210 mm.
                texts[texts.size() - 2].first = texts[texts.size() - 1].first = true;
            }
        }
    }
    sql += " ORDER BY path";
    // Opened only after the SQL is built, so a bad option is reported without touching the
    // catalogue.
    Catalog catalog(catalogPath(*line), Catalog::Access::Read);
    Statement query(catalog.database(), sql);
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (texts[index].first)
            query.bind(int(index + 1), std::strtod(texts[index].second.c_str(), nullptr));
        else
            query.bindText(int(index + 1), texts[index].second);
    }
    std::string out;
    while (query.step()) {
        // Paths pass through terminalText; JSON lines are written as stored.
        out += json ? query.bytes(1) : terminalText(query.bytes(0));
        out += '\n';
        // Output is written whenever the buffer passes 64 KiB, so a large result is never held
        // whole in memory.
        if (out.size() > 1 << 16) {
            writeOutput(out);
            out.clear();
        }
    }
    writeOutput(out);
    return 0;
}

int runReport(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments, { { nullptr, "--db", "FILE" } }, error);
    if (!line) {
        report(error);
        return 2;
    }
    Catalog catalog(catalogPath(*line), Catalog::Access::Read);
    auto* database = catalog.database();
    Text out;
    // A summary: each list's first rows, with how many more there are (find and sql give them all).
    std::size_t const shown = 25;
    // Every row is stepped to get the full count, but only the first 25 are formatted. The title
    // shows the count, with a colon only when there are rows.
    auto section = [&](std::string const& title, char const* sql, auto&& row) {
        Statement query(database, sql);
        Text rows;
        std::size_t count = 0;
        while (query.step()) {
            if (++count > shown)
                continue;
            rows << "  ";
            row(rows, query);
            rows << "\n";
        }
        out << "\n" << title << " (" << count << ")" << (count ? ":" : "") << "\n" << rows.value;
        if (count > shown)
            out << "  … " << (count - shown) << " more\n";
    };
    {
        // Two counts in one row: all documents, and those with an error.
        Statement totals(database,
            "SELECT (SELECT count(*) FROM documents), (SELECT count(*) FROM documents WHERE error IS NOT NULL)");
        totals.step();
        out << "Documents: " << std::size_t(totals.integer(0)) << " (" << std::size_t(totals.integer(1))
            << " could not be read)\n";
    }
    // Writes the count right-aligned in seven characters, then the key, with NULL shown as '-'.
    auto counted = [](Text& rows, Statement& query) {
        char number[32];
        std::snprintf(number, sizeof number, "%7lld  ", static_cast<long long>(query.integer(1)));
        rows << number << terminalText(query.isNull(0) ? "-" : query.bytes(0));
    };
    section("Kinds", "SELECT content_type, count(*) FROM documents WHERE content_type IS NOT NULL GROUP BY 1 ORDER BY 2 DESC, 1",
        counted);
    section("Fonts, by documents",
        "SELECT font_name, count(DISTINCT document_id), min(installed), max(installed) FROM fonts GROUP BY font_name"
        " ORDER BY 2 DESC, 1",
        [&](Text& rows, Statement& query) {
            counted(rows, query);
            // min and max of installed over a font's rows: a NULL min means no row says either
            // way, a max of 0 means no document has it installed, and otherwise at least one does.
            rows << (query.isNull(2) ? "  (installed: unknown)" : query.integer(3) == 0 ? "  (not installed)" : "  (installed)");
        });
    section("Missing links, by documents",
        "SELECT image_path, count(DISTINCT document_id) FROM links WHERE found = 0 GROUP BY 1 ORDER BY 2 DESC, 1", counted);
    section("Spot colours, by documents",
        "SELECT swatch_name, count(DISTINCT document_id) FROM swatches WHERE type = 'spot' GROUP BY 1 ORDER BY 2 DESC, 1",
        counted);
    section("Warnings", "SELECT warning, count(*) FROM documents WHERE warning IS NOT NULL GROUP BY 1 ORDER BY 2 DESC, 1",
        counted);
    section("Errors", "SELECT error, count(*) FROM documents WHERE error IS NOT NULL GROUP BY 1 ORDER BY 2 DESC, 1", counted);
    writeOutput(out.value);
    return 0;
}

// Refuses what a read-only question must not do, whatever its connection allows: attach another
// file, or write.
int readOnlyAuthorizer(void*, int action, char const*, char const*, char const*, char const*)
{
    // A second guard beside query_only and runSql's read-only check. SQLite consults it while
    // preparing, so a denied action fails at prepare with an authorization error.
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

int runSql(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments, { { nullptr, "--db", "FILE" }, { nullptr, "--json", nullptr } }, error);
    if (!line) {
        report(error);
        return 2;
    }
    if (line->operands.size() != 1) {
        report("catalog sql takes one SQL text: vistrel catalog sql 'SELECT ...'");
        return 2;
    }
    Catalog catalog(catalogPath(*line), Catalog::Access::Read);
    auto* database = catalog.database();
    ::sqlite3_set_authorizer(database, readOnlyAuthorizer, nullptr);
    bool json = line->has("--json");
    std::string const& sql = line->operands.front();
    char const* next = sql.c_str();
    std::string out;
    // The text may hold several statements. Each is prepared from where the previous one ended.
    while (*next) {
        sqlite3_stmt* raw = nullptr;
        char const* tail = nullptr;
        if (::sqlite3_prepare_v2(database, next, -1, &raw, &tail) != SQLITE_OK)
            failed(database, ::sqlite3_errmsg(database));
        next = tail;
        // A null statement comes from whitespace or a comment alone, so there is nothing to run.
        if (!raw)
            continue;
        // Finalized on every way out of the loop body, returns and throws included.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, ::sqlite3_finalize);
        // A statement that would write is refused before it runs, and the command ends with status
        // 2.
        if (!::sqlite3_stmt_readonly(raw)) {
            report("catalog sql runs only statements that read (SELECT, WITH, read-only PRAGMA, EXPLAIN)");
            return 2;
        }
        int columns = ::sqlite3_column_count(raw);
        int result;
        while ((result = ::sqlite3_step(raw)) == SQLITE_ROW) {
            if (json) {
                vs::OrderedObject row;
                std::string object = "{";
                for (int column = 0; column < columns; ++column) {
                    object += column ? ", " : "";
                    std::string name = ::sqlite3_column_name(raw, column);
                    int type = ::sqlite3_column_type(raw, column);
                    auto const* data = static_cast<char const*>(::sqlite3_column_blob(raw, column));
                    std::string bytes = data ? std::string(data, std::size_t(::sqlite3_column_bytes(raw, column))) : std::string();
                    // Blobs go through appendNameMember, as paths are stored as blobs. Every other
                    // value is written with its SQLite type: integer, real, text or null.
                    if (type == SQLITE_BLOB) {
                        vs::appendNameMember(object, name, bytes);
                        continue;
                    }
                    vs::appendJSON(object, vs::Value(name));
                    object += ": ";
                    if (type == SQLITE_INTEGER)
                        vs::appendJSON(object, vs::Value(std::int64_t(::sqlite3_column_int64(raw, column))));
                    else if (type == SQLITE_FLOAT)
                        vs::appendJSON(object, vs::Value(::sqlite3_column_double(raw, column)));
                    else if (type == SQLITE_TEXT)
                        vs::appendJSON(object, vs::Value(bytes));
                    else
                        object += "null";
                }
                out += object + "}\n";
            } else {
                // One tab-separated line per row. NULL and empty values both leave an empty field.
                for (int column = 0; column < columns; ++column) {
                    auto const* data = static_cast<char const*>(::sqlite3_column_blob(raw, column));
                    out += column ? "\t" : "";
                    if (data)
                        out += terminalText(std::string_view(data, std::size_t(::sqlite3_column_bytes(raw, column))));
                }
                out += '\n';
            }
            if (out.size() > 1 << 16) {
                writeOutput(out);
                out.clear();
            }
        }
        // Rows already produced are written before the error is thrown.
        if (result != SQLITE_DONE) {
            writeOutput(out);
            failed(database, ::sqlite3_errmsg(database));
        }
    }
    writeOutput(out);
    return 0;
}

}

int runCatalog(Arguments const& arguments, CatalogDrawing const& drawing)
{
    // The first argument names the command, and the rest go to it.
    std::string what = arguments.empty() ? "" : arguments.front();
    Arguments rest(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    // --help or -h anywhere shows the usage. With no command at all, the usage goes to stderr and
    // the status is 2.
    if (what.empty() || what == "-h" || what == "--help" || std::find(rest.begin(), rest.end(), "--help") != rest.end()
        || std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
        writeOutput(usageText("catalog"), what.empty() ? stderr : stdout);
        return what.empty() ? 2 : 0;
    }
    // A CatalogError from any command, including opening the catalogue, becomes its message and
    // status 1. Other exceptions pass through.
    try {
        if (what == "update")
            return runUpdate(rest, drawing);
        if (what == "find")
            return runFind(rest);
        if (what == "report")
            return runReport(rest);
        if (what == "sql")
            return runSql(rest);
        if (what == "import")
            return runImport(rest);
    } catch (CatalogError const& error) {
        report(error.what());
        return 1;
    }
    // An unknown command is a usage error, status 2.
    report("catalog " + terminalText(what) + ": not a catalog command (update, find, report, sql, import)");
    return 2;
}

}
