// vistrel catalog over an archive made here: find's answers against info -r --json --preflight and a
// reference filter, documents read again only when changed, kill -9 during an update, files that
// are not a catalogue of ours, the read-only sql, and import of shards against update.
#include "support/TestEnvironment.h"

#include "platform/core/Json.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using test::shellQuoted;

// The binary is taken from the build directory given at compile time, and every run in these
// tests, forked or through the shell, uses this path.
std::string const vistrel = std::string(VISTREL_BUILD_DIR) + "/vistrel";

// What one command left behind: status is the exit code, or -1 when the process did not exit
// normally, and out and err are the full text of its two streams.
struct Run {
    int status;
    std::string out;
    std::string err;
};

// The arguments are spliced into a shell command line as they stand, so callers must quote each
// one themselves. Both streams go to fixed files in scratch, which every run overwrites, so each
// result is read back before the next run starts. The timeout kills a run that hangs after 60
// seconds instead of stalling the suite.
Run runVistrel(std::string const& arguments, fs::path const& scratch)
{
    auto out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    int raw = std::system(("timeout -s KILL 60 " + shellQuoted(vistrel) + " " + arguments + " >" + shellQuoted(out.string())
        + " 2>" + shellQuoted(err.string()))
                              .c_str());
    // The wait status from system is decoded here, and a run ended by a signal, such as the
    // timeout's KILL, reports -1 rather than a code.
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readFile(out), test::readFile(err) };
}

// Splits only at newline characters and drops any text after the last one. For example "a\n\nb\n"
// gives "a", "", "b", "a" alone gives nothing, and an empty string gives no lines.
std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A small EPS whose comments give a creator, a page, fonts and a link.
std::string generatedEPS(int number, int width, int height)
{
    // The number picks the facts, so the filters can predict them. Document 7 gets creator
    // "Generator Tool 1" (7 % 3), font GenFont-2 (7 % 5) and a link to /nowhere/image-7.tif, which
    // never exists, so every generated document has a missing link.
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Generator Tool " + std::to_string(number % 3) + "\n%%BoundingBox: 0 0 "
        + std::to_string(width) + " " + std::to_string(height) + "\n%%DocumentFonts: Helvetica-Bold GenFont-" + std::to_string(number % 5)
        + "\n%%DocumentFiles: /nowhere/image-" + std::to_string(number) + ".tif\n%%Pages: 1\n%%EndComments\nshowpage\n%%EOF\n";
}

// The corpus's documents and generated ones (A4, Letter and others), one with a name that is not UTF-8.
fs::path makeArchive(fs::path const& home, int generated)
{
    // The whole corpus is copied beside the generated folder, so the catalogue also sees real
    // documents with real fonts, swatches and creators.
    fs::path archive = home / "archive";
    fs::create_directories(archive / "generated");
    fs::copy(test::corpusPath(""), archive / "corpus", fs::copy_options::recursive);
    // Sizes are cycled by number % 4: A4 portrait, Letter, A4 landscape and a size that is no
    // paper. For example, job-5 gets index 1, which is 612x792.
    int const sizes[][2] = { { 595, 842 }, { 612, 792 }, { 842, 595 }, { 300, 200 } };
    for (int number = 0; number < generated; ++number) {
        auto const* size = sizes[number % 4];
        test::writeFile(archive / "generated" / ("job-" + std::to_string(number) + ".eps"), generatedEPS(number, size[0], size[1]));
    }
    // The bytes 0xFF 0xFE make the file name invalid UTF-8. It reuses number 7's content, so it
    // carries GenFont-2, Tool 1 and an A4 page, which the first test relies on.
    test::writeFile(archive / "generated" / "bad\xff\xfe.eps", generatedEPS(7, 595, 842));
    return archive;
}

// Every row of every table, by the document's path and in the order stored, without row ids.
std::string dump(fs::path const& catalog, fs::path const& scratch)
{
    // Results of the five queries are joined with a "--" line after each one, so a row that moved
    // from one table to another still changes the string.
    std::string all;
    // Rows are ordered by path and child rows by rowid, so the dump keeps the stored order. Ids
    // are left out, so two catalogues built by different routes compare equal when their facts and
    // order match.
    for (char const* sql : {
             "SELECT hex(path), device, inode, size, mtime_ns, content_type, has_metadata, pdf_compatible, creator_tool, title,"
             " creation_date, author, page_count, missing_fonts, missing_links, warning, error, hex(thumbnail), info FROM documents"
             " JOIN lines ON document_id = id ORDER BY path",
             "SELECT hex(d.path), p.number, p.width, p.height, p.paper FROM pages p JOIN documents d ON d.id = p.document_id ORDER BY d.path, p.rowid",
             "SELECT hex(d.path), f.font_name, f.font_family, f.font_type, f.font_file_name, f.installed FROM fonts f JOIN documents d"
             " ON d.id = f.document_id ORDER BY d.path, f.rowid",
             "SELECT hex(d.path), l.image_name, l.image_path, l.found, l.found_path FROM links l JOIN documents d ON d.id = l.document_id"
             " ORDER BY d.path, l.rowid",
             "SELECT hex(d.path), s.swatch_name, s.segment, s.mode, s.type, s.tint, s.colour FROM swatches s JOIN documents d"
             " ON d.id = s.document_id ORDER BY d.path, s.rowid" }) {
        // The dump goes through catalog sql itself, so any failure of the read-only command shows
        // up as a failed expectation here.
        auto run = runVistrel("catalog sql --db " + shellQuoted(catalog.string()) + " " + shellQuoted(sql), scratch);
        EXPECT_EQ(run.status, 0) << run.err;
        all += run.out + "--\n";
    }
    return all;
}

// Returns stdout untouched, trailing newline included, for example "8\n", so callers strip the
// last character before splicing it into text. A failed run yields its output, usually empty, with
// no check.
std::string countOf(fs::path const& catalog, fs::path const& scratch, std::string const& sql)
{
    auto run = runVistrel("catalog sql --db " + shellQuoted(catalog.string()) + " " + shellQuoted(sql), scratch);
    return run.out;
}

// The char is cast to unsigned char before tolower, because passing a negative char value is
// undefined. Bytes from 0x80 upward come back unchanged.
std::string lower(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns a copy of the array, or an empty array when the key is absent or holds something other
// than an array, so callers can loop without checks.
vs::Array listOf(vs::Dictionary const& info, char const* key)
{
    auto const* value = vs::find(info, key);
    return value && value->array() ? *value->array() : vs::Array();
}

// An absent or non-string value reads as "", which no filter below treats as a match.
std::string textOf(vs::Dictionary const& record, char const* key)
{
    auto text = vs::stringFor(record, key);
    return text ? *text : "";
}

// List items that are not dictionaries are skipped rather than failing the whole record.
bool anyOf(vs::Dictionary const& info, char const* list, std::function<bool(vs::Dictionary const&)> const& test)
{
    for (auto const& item : listOf(info, list)) {
        if (item.dictionary() && test(*item.dictionary()))
            return true;
    }
    return false;
}

// True only for an explicit boolean false. A missing key or a non-boolean value does not count, so
// a font with no "installed" entry is not taken as uninstalled.
bool isFalse(vs::Dictionary const& record, char const* key)
{
    auto const* value = vs::find(record, key);
    return value && value->isBool() && !value->boolValue();
}

}

TEST(Catalog, FindAnswersAsInfoAndAReferenceFilter)
{
    test::TemporaryHome home;
    // The archive holds 24 generated documents, the one with the odd name and the corpus. The
    // lines from info -r --json --preflight, one JSON object per document, are the reference every
    // find answer is measured against.
    auto archive = makeArchive(home.path(), 24);
    auto catalog = home.path() / "catalog.sqlite";
    auto update = runVistrel("catalog update --db " + shellQuoted(catalog.string()) + " " + shellQuoted(archive.string()), home.path());
    ASSERT_EQ(update.status, 0) << update.err;
    auto info = runVistrel("info -r --json --preflight " + shellQuoted(archive.string()), home.path());
    auto lines = linesOf(info.out);
    // With 25 generated documents, more than 40 lines means the corpus contributed at least 16, so
    // the cases see real documents too.
    ASSERT_GT(lines.size(), 40u);

    using Filter = std::function<bool(vs::Dictionary const&)>;
    // The match is exact but ignores case, against either the font's name or its family. That is
    // how "--font helvetica" can answer with documents whose font family is Helvetica.
    auto font = [](std::string name) -> Filter {
        return [name](vs::Dictionary const& d) {
            return anyOf(d, "fonts", [&](vs::Dictionary const& f) {
                return lower(textOf(f, "fontName")) == lower(name) || lower(textOf(f, "fontFamily")) == lower(name);
            });
        };
    };
    Filter notInstalled = [](vs::Dictionary const& d) { return anyOf(d, "fonts", [](auto const& f) { return isFalse(f, "installed"); }); };
    Filter missingLinks = [](vs::Dictionary const& d) { return anyOf(d, "images", [](auto const& i) { return isFalse(i, "found"); }); };
    auto spot = [](std::string name) -> Filter {
        return [name](vs::Dictionary const& d) {
            return anyOf(d, "swatches", [&](vs::Dictionary const& s) {
                // Both tests must hold: the swatch's name matches ignoring case, and its type is
                // spot, so a process colour with the same name does not count.
                return lower(textOf(s, "swatchName")) == lower(name) && lower(textOf(s, "type")) == "spot";
            });
        };
    };
    auto creator = [](std::string part) -> Filter {
        // The creator filter matches a case-insensitive substring, so "Tool 1" finds "Generator
        // Tool 1".
        return [part](vs::Dictionary const& d) { return lower(textOf(d, "creatorTool")).find(lower(part)) != std::string::npos; };
    };
    auto pageOf = [](double width, double height) -> Filter {
        return [=](vs::Dictionary const& d) {
            for (auto const& size : listOf(d, "pageSizes")) {
                auto const* pair = size.array();
                if (!pair || pair->size() != 2)
                    continue;
                double w = (*pair)[0].doubleValue(), h = (*pair)[1].doubleValue();
                // Sizes match within one point either way round, so orientation does not matter.
                // For example, 210x297mm is 595.276x841.89 points, and both 595x842 and 842x595
                // fall within one point of it.
                if ((std::abs(w - width) <= 1 && std::abs(h - height) <= 1) || (std::abs(w - height) <= 1 && std::abs(h - width) <= 1))
                    return true;
            }
            return false;
        };
    };
    auto both = [](Filter a, Filter b) -> Filter { return [=](vs::Dictionary const& d) { return a(d) && b(d); }; };
    struct Case {
        std::string options;
        Filter filter;
    };
    // Each option string is paired with the reference filter it must agree with. The last case
    // checks that quotes and SQL comment markers in an option are taken as a plain font name,
    // giving exactly what the filter finds.
    std::vector<Case> const cases {
        { "--font Helvetica-Bold", font("Helvetica-Bold") },
        { "--font helvetica", font("Helvetica") },
        { "--font GenFont-3", font("GenFont-3") },
        { "--font-not-installed", notInstalled },
        { "--missing-links", missingLinks },
        { "--spot 'PANTONE Warm Red CV'", spot("PANTONE Warm Red CV") },
        { "--creator 'generator tool 1'", creator("Generator Tool 1") },
        { "--creator Illustrator", creator("Illustrator") },
        { "--page-size 612x792", pageOf(612, 792) },
        { "--page-size 210x297mm", pageOf(595.276, 841.89) },
        { "--font GenFont-2 --page-size 595x842 --missing-links", both(both(font("GenFont-2"), pageOf(595, 842)), missingLinks) },
        { "--font \"x' OR 1=1 --\"", font("x' OR 1=1 --") },
    };
    for (auto const& check : cases) {
        std::set<std::string> expected;
        for (auto const& line : lines) {
            auto value = vs::valueFromJSON(line);
            // Every info line must parse as a dictionary, or the reference itself is wrong and the
            // case stops.
            ASSERT_TRUE(value && value->dictionary()) << line;
            if (check.filter(*value->dictionary()))
                expected.insert(line);
        }
        // find --json lines are compared as strings with info's lines, so each record must match
        // byte for byte, not just name the same document.
        auto found = runVistrel("catalog find --json --db " + shellQuoted(catalog.string()) + " " + check.options, home.path());
        ASSERT_EQ(found.status, 0) << check.options << ": " << found.err;
        auto answered = linesOf(found.out);
        EXPECT_EQ(std::set<std::string>(answered.begin(), answered.end()), expected) << check.options;
        // Set equality alone would hide a document answered twice, and the count check catches
        // that.
        EXPECT_EQ(answered.size(), expected.size()) << check.options;
        // As text, the same documents, one path a line.
        auto text = runVistrel("catalog find --db " + shellQuoted(catalog.string()) + " " + check.options, home.path());
        // Only the count of the text form is checked, since its lines are paths, not records.
        EXPECT_EQ(linesOf(text.out).size(), expected.size()) << check.options;
    }
    // The A4 and Letter papers by name are the sizes' documents.
    auto letter = runVistrel("catalog find --db " + shellQuoted(catalog.string()) + " --page-size letter", home.path());
    auto letterSize = runVistrel("catalog find --db " + shellQuoted(catalog.string()) + " --page-size 612x792", home.path());
    EXPECT_FALSE(letter.out.empty());
    EXPECT_EQ(letter.out, letterSize.out);

    // The name that is not UTF-8 is stored as its bytes, shown escaped as text.
    auto bytes = runVistrel("catalog sql --db " + shellQuoted(catalog.string())
            + " \"SELECT hex(path) FROM documents WHERE path = CAST(X'" + [&] {
                  std::string hex;
                  char digits[3];
                  // Bytes are read as unsigned char, so 0xFF prints as "FF" rather than a
                  // sign-extended value. The buffer of three holds two digits and the terminating
                  // NUL.
                  for (unsigned char c : (archive / "generated" / "bad\xff\xfe.eps").string()) {
                      std::snprintf(digits, sizeof digits, "%02X", c);
                      hex += digits;
                  }
                  return hex;
              }() + "' AS BLOB)\"",
        home.path());
    EXPECT_EQ(linesOf(bytes.out).size(), 1u) << bytes.err;
    // Only number-7 documents carry both GenFont-2 and Tool 1, and the odd name is one of them.
    // Its bytes must appear in the text output as \xff\xfe.
    auto named = runVistrel("catalog find --db " + shellQuoted(catalog.string()) + " --font GenFont-2 --creator 'Tool 1'", home.path());
    EXPECT_NE(named.out.find("bad\\xff\\xfe.eps"), std::string::npos) << named.out;
}

TEST(Catalog, OnlyChangedDocumentsAreReadAgain)
{
    test::TemporaryHome home;
    // A second update over an unchanged archive must read nothing and report every stored document
    // as unchanged.
    auto archive = makeArchive(home.path(), 8);
    auto catalog = home.path() / "catalog.sqlite";
    std::string update = "catalog update --db " + shellQuoted(catalog.string()) + " " + shellQuoted(archive.string());
    auto first = runVistrel(update, home.path());
    ASSERT_EQ(first.status, 0) << first.err;
    auto total = countOf(catalog, home.path(), "SELECT count(*) FROM documents");
    auto again = runVistrel(update, home.path()).out;
    // The summary runs "N documents read, M unchanged, K removed, in ..." and only the part before
    // ", in " is compared. The count from sql loses its newline first.
    EXPECT_EQ(again.substr(0, again.find(", in ")), "0 documents read, " + total.substr(0, total.size() - 1) + " unchanged, 0 removed");

    // New bytes of the same size written in place, the time put back: the same device, inode, size
    // and time, so the stored facts stay (the document was not read).
    auto job = archive / "generated" / "job-1.eps";
    struct stat before {};
    ASSERT_EQ(::stat(job.c_str(), &before), 0);
    std::string changed = test::readFile(job);
    // job-1 has creator Tool 1 (1 % 3). "Tool 9" has the same length, so the file size stays the
    // same.
    auto at = changed.find("Tool 1");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 6, "Tool 9");
    test::writeFile(job, changed);
    // The access and modification times are restored from the stat taken before the write, so only
    // the content differs.
    timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, job.c_str(), times, 0), 0);
    // Eighteen characters is the length of "0 documents read, ", which keeps the check on the read
    // count alone.
    EXPECT_EQ(runVistrel(update, home.path()).out.substr(0, 18), "0 documents read, ");
    std::string find = "catalog find --db " + shellQuoted(catalog.string()) + " --creator 'Tool 9'";
    // The stored creator is still Tool 1, so nothing answers to Tool 9 yet.
    EXPECT_EQ(runVistrel(find, home.path()).out, "");
    // One nanosecond later it is read again.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, job.c_str(), times, 0), 0);
    EXPECT_EQ(runVistrel(update, home.path()).out.substr(0, 18), "1 documents read, ");
    EXPECT_EQ(runVistrel(find, home.path()).out, job.string() + "\n");
    // A folder that cannot be read, or is not there, keeps what is stored below it.
    auto stored = countOf(catalog, home.path(), "SELECT count(*) FROM documents");
    // Removing all permissions makes the corpus folder unreadable during this update, and
    // owner_all restores access right after.
    fs::permissions(archive / "corpus", fs::perms::none);
    auto unreadable = runVistrel(update, home.path());
    fs::permissions(archive / "corpus", fs::perms::owner_all);
    // Root ignores permission bits, so the folder would be readable and the check would prove
    // nothing.
    if (::geteuid() != 0) {
        EXPECT_NE(unreadable.out.find(", 0 removed"), std::string::npos) << unreadable.out;
    }
    // With the whole archive moved away, the update must fail with status 1 and still keep every
    // stored row, which the count after the move back confirms.
    fs::rename(archive, home.path() / "elsewhere");
    auto missing = runVistrel(update, home.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("what the catalogue has below it is kept"), std::string::npos) << missing.err;
    fs::rename(home.path() / "elsewhere", archive);
    EXPECT_EQ(countOf(catalog, home.path(), "SELECT count(*) FROM documents"), stored);
    // A document removed is dropped.
    fs::remove(job);
    auto removed = runVistrel(update, home.path());
    EXPECT_NE(removed.out.find(", 1 removed"), std::string::npos) << removed.out;
    EXPECT_EQ(runVistrel(find, home.path()).out, "");
}

TEST(Catalog, KilledDuringAnUpdateTheNextUpdateEqualsOneFromScratch)
{
    test::TemporaryHome home;
    // Three thousand documents read with -j 1 keep the update running long enough for it to be
    // killed midway.
    auto archive = makeArchive(home.path(), 3000);
    auto catalog = home.path() / "catalog.sqlite";
    std::string arguments = "catalog update -j 1 --db " + shellQuoted(catalog.string()) + " " + shellQuoted(archive.string());
    // The child sends stdout to /dev/null and stderr to the given file, then runs the binary
    // directly without a shell, so the pid is the update itself and SIGKILL reaches it. _exit with
    // 127 ends the child if exec fails, without running the parent's exit handlers.
    auto start = [&](std::string const& err) {
        pid_t child = ::fork();
        if (child == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            int error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, 1);
            ::dup2(error, 2);
            ::execl(vistrel.c_str(), vistrel.c_str(), "catalog", "update", "-j", "1", "--db", catalog.c_str(), archive.c_str(), nullptr);
            ::_exit(127);
        }
        return child;
    };
    pid_t first = start((home.path() / "first.err").string());
    ASSERT_GT(first, 0);
    std::string stored;
    // Polls for up to 30 seconds until the catalogue exists and holds at least one document, so
    // the kill comes after work was committed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        stored = fs::exists(catalog) ? countOf(catalog, home.path(), "SELECT count(*) FROM documents") : "";
        if (!stored.empty() && stored != "0\n")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A second update while the first runs waits for it, saying so.
    pid_t second = start((home.path() / "second.err").string());
    // Waits up to 10 seconds for the second update to report that it is waiting, so the kill comes
    // while both are running.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline
        && test::readFile(home.path() / "second.err").find("another update") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    // A signalled status shows the first update was still running when killed.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the first update ended before it was killed";
    EXPECT_NE(test::readFile(home.path() / "second.err").find("another update of this catalogue is running"), std::string::npos);
    // Fewer than 3000 stored shows the kill came before the catalogue was complete.
    auto total = std::stoi(countOf(catalog, home.path(), "SELECT count(*) FROM documents"));
    EXPECT_LT(total, 3000) << "killed after it had stored everything";
    ::waitpid(second, &status, 0);
    // The second update then runs to completion over the partial catalogue left behind.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::readFile(home.path() / "second.err");

    auto fresh = home.path() / "fresh.sqlite";
    ASSERT_EQ(runVistrel("catalog update --db " + shellQuoted(fresh.string()) + " " + shellQuoted(archive.string()), home.path()).status, 0);
    // The recovered catalogue must dump exactly as one built in a single update from an empty
    // file.
    EXPECT_EQ(dump(catalog, home.path()), dump(fresh, home.path()));
    (void)arguments;
}

TEST(Catalog, FilesNotOursOrDamagedAreRefusedAndLeftAlone)
{
    test::TemporaryHome home;
    auto archive = makeArchive(home.path(), 2);
    auto ours = home.path() / "ours.sqlite";
    ASSERT_EQ(runVistrel("catalog update --db " + shellQuoted(ours.string()) + " " + shellQuoted(archive.string()), home.path()).status, 0);
    // The update leaves no -wal file, so the main file alone holds the catalogue and its bytes are
    // the whole of it.
    ASSERT_FALSE(fs::exists(ours.string() + "-wal"));
    std::string damaged = test::readFile(ours);
    ASSERT_GT(damaged.size(), 8192u);
    // Every byte from offset 4096 onward is overwritten and the first 4096 bytes, where the header
    // sits, are kept. The file still starts as a database but its contents are damaged.
    std::fill(damaged.begin() + 4096, damaged.end(), '\xab');

    // A real SQLite database with a documents table, but not this catalogue's, which must be
    // reported as another application's.
    auto other = home.path() / "other.sqlite";
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(::sqlite3_open(other.c_str(), &database), SQLITE_OK);
        ::sqlite3_exec(database, "CREATE TABLE documents (path TEXT); INSERT INTO documents VALUES ('x')", nullptr, nullptr, nullptr);
        ::sqlite3_close(database);
    }
    struct Case {
        char const* name;
        std::string bytes;
        char const* why;
    };
    std::vector<Case> const cases {
        { "empty", "", "not a Vistrel catalogue" },
        { "text", "photos.txt: my notes\n", "not a Vistrel catalogue" },
        { "other application", test::readFile(other), "another application" },
        { "damaged", damaged, "damaged" },
    };
    // A one-line shard so that import is tested against each bad file as well.
    auto jsonl = home.path() / "shard.jsonl";
    test::writeFile(jsonl, "{\"file\": \"/nowhere/a.eps\", \"error\": \"no such file\"}\n");
    // Each bad file is given to all five subcommands. Each run must exit 1 and print one stderr
    // line that holds the reason and the file's path.
    for (auto const& check : cases) {
        auto file = home.path() / (std::string(check.name) + ".sqlite");
        test::writeFile(file, check.bytes);
        std::string db = "--db " + shellQuoted(file.string());
        for (std::string const& command : { "update " + db + " " + shellQuoted(archive.string()), "find " + db + " --font x", "report " + db,
                 "sql " + db + " 'SELECT count(*) FROM documents'", "import " + db + " " + shellQuoted(jsonl.string()) }) {
            auto run = runVistrel("catalog " + command, home.path());
            EXPECT_EQ(run.status, 1) << check.name << ": " << command << ": " << run.out;
            EXPECT_EQ(linesOf(run.err).size(), 1u) << check.name << ": " << command << ": " << run.err;
            EXPECT_NE(run.err.find(check.why), std::string::npos) << check.name << ": " << command << ": " << run.err;
            EXPECT_NE(run.err.find(file.string()), std::string::npos) << run.err;
            // The file's bytes must be unchanged afterwards, so even the empty file is never
            // turned into a catalogue.
            EXPECT_EQ(test::readFile(file), check.bytes) << check.name << ": " << command;
        }
    }
}

TEST(Catalog, SqlOnlyReads)
{
    test::TemporaryHome home;
    auto archive = makeArchive(home.path(), 3);
    auto catalog = home.path() / "catalog.sqlite";
    ASSERT_EQ(runVistrel("catalog update --db " + shellQuoted(catalog.string()) + " " + shellQuoted(archive.string()), home.path()).status, 0);
    auto count = countOf(catalog, home.path(), "SELECT count(*) FROM documents");
    auto bytes = test::readFile(catalog);
    std::string db = "catalog sql --db " + shellQuoted(catalog.string()) + " ";
    // These statements write rows, change the schema or settings, add a second statement after a
    // SELECT, rebuild the file or attach another database. Each must fail with a one-line error.
    for (char const* sql : { "DELETE FROM documents", "UPDATE fonts SET installed = 1", "DROP TABLE links", "PRAGMA user_version = 7",
             "CREATE TABLE mine (x)", "SELECT 1; DELETE FROM documents", "VACUUM",
             "ATTACH 'elsewhere.sqlite' AS elsewhere" }) {
        auto run = runVistrel(db + shellQuoted(sql), home.path());
        EXPECT_NE(run.status, 0) << sql;
        EXPECT_EQ(linesOf(run.err).size(), 1u) << sql << ": " << run.err;
    }
    // ATTACH would have created the named file, so its absence shows the statement did nothing.
    EXPECT_FALSE(fs::exists(home.path() / "elsewhere.sqlite"));
    EXPECT_EQ(countOf(catalog, home.path(), "SELECT count(*) FROM documents"), count);
    // The same bytes, not only the same count, show that nothing was written at all.
    EXPECT_EQ(test::readFile(catalog), bytes);
    auto json = runVistrel(db + "--json 'SELECT count(*) AS n, NULL AS empty FROM documents'", home.path());
    // JSON output keys each column by its alias and writes NULL as null.
    EXPECT_EQ(json.out, "{\"n\": " + count.substr(0, count.size() - 1) + ", \"empty\": null}\n");
}

TEST(Catalog, ImportOfShardsEqualsUpdate)
{
    test::TemporaryHome home;
    auto archive = makeArchive(home.path(), 12);
    auto updated = home.path() / "updated.sqlite", imported = home.path() / "imported.sqlite";
    ASSERT_EQ(runVistrel("catalog update --db " + shellQuoted(updated.string()) + " " + shellQuoted(archive.string()), home.path()).status, 0);
    std::string shards;
    // Three shards of info -r --json --preflight, written to 0.jsonl, 1.jsonl and 2.jsonl, each
    // run starting in /.
    for (int shard = 0; shard < 3; ++shard) {
        auto out = home.path() / (std::to_string(shard) + ".jsonl");
        ASSERT_EQ(std::system(("cd / && " + shellQuoted(vistrel) + " info -r --json --preflight --shard " + std::to_string(shard) + "/3 "
            + shellQuoted(archive.string()) + " >" + shellQuoted(out.string()))
                        .c_str()), 0);
        shards += " " + shellQuoted(out.string());
    }
    // All three shards go into one import, which must produce the same dump as a single update.
    auto run = runVistrel("catalog import --db " + shellQuoted(imported.string()) + shards, home.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dump(imported, home.path()), dump(updated, home.path()));
    // An update after the import finds nothing to read.
    auto after = runVistrel("catalog update --db " + shellQuoted(imported.string()) + " " + shellQuoted(archive.string()), home.path());
    // An update right after the import reads nothing, so the imported records carry the file facts
    // that update compares.
    EXPECT_EQ(after.out.substr(0, 18), "0 documents read, ") << after.out;

    // Shards updated one by one make the same catalogue.
    auto sharded = home.path() / "sharded.sqlite";
    // Two sharded updates into one catalogue must together equal the full update.
    for (char const* shard : { "0/2", "1/2" })
        ASSERT_EQ(runVistrel("catalog update --shard " + std::string(shard) + " --db " + shellQuoted(sharded.string()) + " "
                      + shellQuoted(archive.string()), home.path())
                      .status,
            0);
    EXPECT_EQ(dump(sharded, home.path()), dump(updated, home.path()));
    // A shard with a line that is not info's lands not at all.
    auto bad = home.path() / "bad.jsonl";
    // The first line is a valid record and the second is not JSON. The import must fail, point at
    // bad.jsonl:2 and store not even the valid first line.
    test::writeFile(bad, "{\"file\": \"/nowhere/new.eps\", \"error\": \"gone\"}\nnot json\n");
    auto refused = runVistrel("catalog import --db " + shellQuoted(imported.string()) + " " + shellQuoted(bad.string()), home.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("bad.jsonl:2"), std::string::npos) << refused.err;
    EXPECT_EQ(countOf(imported, home.path(), "SELECT count(*) FROM documents WHERE path = CAST('/nowhere/new.eps' AS BLOB)"), "0\n");
}

TEST(Catalog, ThumbnailsAreWrittenAsInfoWritesThemAndMadeOnce)
{
    test::TemporaryHome home;
    auto archive = home.path() / "archive";
    fs::create_directories(archive / "eps");
    // A real document and a zero-byte one, which cannot give a picture.
    fs::copy_file(test::corpusPath("eps/tiger.eps"), archive / "eps" / "tiger.eps");
    test::writeFile(archive / "eps" / "empty.eps", "");
    auto catalog = home.path() / "catalog.sqlite", pictures = home.path() / "pictures";
    std::string update = "catalog update --db " + shellQuoted(catalog.string()) + " --thumbnails " + shellQuoted(pictures.string())
        + " -s 64 " + shellQuoted(archive.string());
    auto first = runVistrel(update, home.path());
    // Both documents are read on the first update, the empty one included.
    ASSERT_EQ(first.out.substr(0, 18), "2 documents read, ") << first.err;
    // Thumbnails mirror the document's path below the archive, with ".png" added to the full name.
    auto tiger = pictures / "eps" / "tiger.eps.png";
    auto single = runVistrel("thumbnail -s 64 " + shellQuoted((archive / "eps" / "tiger.eps").string()) + " "
            + shellQuoted((home.path() / "single.png").string()),
        home.path());
    ASSERT_EQ(single.status, 0) << single.err;
    // The catalogue's picture must be byte for byte what the thumbnail command makes at the same
    // size.
    EXPECT_EQ(test::readFile(tiger), test::readFile(home.path() / "single.png"));
    // Rows come in path order: empty.eps has no thumbnail and prints an empty line, then tiger's
    // row holds its picture's path.
    EXPECT_EQ(countOf(catalog, home.path(), "SELECT CAST(thumbnail AS TEXT) FROM documents ORDER BY path"), "\n" + tiger.string() + "\n");
    // Made once: the document without a picture is not read again for one either.
    EXPECT_EQ(runVistrel(update, home.path()).out.substr(0, 18), "0 documents read, ");
}
