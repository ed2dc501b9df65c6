// The catalogue's database: opening it (ours or refused), its schema, and a document's facts stored
// as rows.
#include "host/catalog/Catalog.h"

#include "host/shared/Terminal.h"
#include "DocumentPages.h"

#include "platform/core/Json.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::catalog {

// Opens a catalogue database only after its raw header shows an SQLite file with our application
// id, gives an empty file the schema below, and stores one document's JSON facts as a documents
// row plus child rows in lines, pages, fonts, links and swatches. Statement wraps one prepared
// SQLite statement and turns any step failure into a CatalogError through failed. Catalog reuses
// eight Statements by index for store and remove, and callers wrap store calls in begin and
// commit. A writing Catalog holds an exclusive flock on the file from construction to destruction.
// Child rows go away with their document through ON DELETE CASCADE, which acts only because a
// writing Catalog turns foreign_keys on.
char const* const schemaSQL = R"sql(
CREATE TABLE documents (
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,
    device INTEGER, inode INTEGER, size INTEGER, mtime_ns INTEGER,
    content_type TEXT, has_metadata INTEGER, pdf_compatible INTEGER,
    creator_tool TEXT, title TEXT, creation_date TEXT, author TEXT,
    page_count INTEGER, missing_fonts INTEGER, missing_links INTEGER,
    warning TEXT, error TEXT, thumbnail BLOB
);
CREATE TABLE lines (
    document_id INTEGER PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
    info TEXT NOT NULL
);
CREATE TABLE pages (
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    number INTEGER NOT NULL, width REAL, height REAL, paper TEXT COLLATE NOCASE
);
CREATE TABLE fonts (
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    font_name TEXT COLLATE NOCASE, font_family TEXT COLLATE NOCASE, font_type TEXT, font_file_name TEXT,
    installed INTEGER
);
CREATE TABLE links (
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    image_name TEXT, image_path TEXT, found INTEGER, found_path TEXT
);
CREATE TABLE swatches (
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    swatch_name TEXT COLLATE NOCASE, segment TEXT, mode TEXT, type TEXT COLLATE NOCASE, tint REAL,
    colour TEXT
);
CREATE INDEX documents_content_type ON documents(content_type);
CREATE INDEX documents_creator_tool ON documents(creator_tool COLLATE NOCASE);
CREATE INDEX documents_warning ON documents(warning) WHERE warning IS NOT NULL;
CREATE INDEX documents_error ON documents(error) WHERE error IS NOT NULL;
CREATE INDEX pages_document ON pages(document_id);
CREATE INDEX pages_paper ON pages(paper, document_id);
CREATE INDEX fonts_document ON fonts(document_id);
CREATE INDEX fonts_name ON fonts(font_name, installed, document_id);
CREATE INDEX fonts_family ON fonts(font_family, document_id);
CREATE INDEX fonts_not_installed ON fonts(document_id) WHERE installed = 0;
CREATE INDEX links_document ON links(document_id);
CREATE INDEX links_missing ON links(image_path, document_id) WHERE found = 0;
CREATE INDEX swatches_document ON swatches(document_id);
CREATE INDEX swatches_name ON swatches(swatch_name, type, document_id);
)sql";

namespace {

// Compared with the file's first 16 bytes in checkOurs, closing zero byte included, so a file must
// match all 16 bytes, not just the visible text.
char const sqliteMagic[16] = { 'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0' };

// Every path that goes into a message passes through terminalText first.
std::string shown(std::string const& path) { return terminalText(path); }

}

// Used by Statement and runSql, which hold only a raw connection. The message starts with the
// database's main file name when SQLite reports one, and has no prefix when the name is empty or
// there is no connection.
void failed(sqlite3* database, std::string const& what)
{
    char const* file = database ? ::sqlite3_db_filename(database, "main") : nullptr;
    std::string path = file && *file ? shown(file) + ": " : std::string();
    // Extended result codes are on for every Catalog connection, so the low byte is kept to get
    // the primary code: any extended variant of SQLITE_CORRUPT still reduces to SQLITE_CORRUPT and
    // is reported as damage.
    int code = database ? ::sqlite3_errcode(database) & 0xff : SQLITE_ERROR;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        throw CatalogError(path + "the catalogue is damaged (" + what + "); left as it is");
    throw CatalogError(path + what);
}

Statement::Statement(sqlite3* database, std::string_view sql)
    : m_database(database)
{
    // The view is passed with its length, so sql need not end in a zero byte; only its first
    // statement is prepared and the rest is ignored.
    if (::sqlite3_prepare_v2(database, sql.data(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK)
        failed(database, ::sqlite3_errmsg(database));
}

// Must run before the connection closes, which is why Catalog's destructor clears m_prepared
// first.
Statement::~Statement() { ::sqlite3_finalize(m_statement); }

// Each bind returns the statement itself so calls chain, as in bind(1, id).bindText(2,
// line).step().
Statement& Statement::bind(int index, std::int64_t value)
{
    ::sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    ::sqlite3_bind_double(m_statement, index, value);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so text may point into a temporary string
// that is gone before step runs.
Statement& Statement::bindText(int index, std::string_view text)
{
    ::sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

// Bound as a blob rather than text: paths are kept byte for byte whatever their encoding, and
// blobs compare by memcmp, which storedBelow's range query relies on.
Statement& Statement::bindBlob(int index, std::string_view bytes)
{
    ::sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    ::sqlite3_bind_null(m_statement, index);
    return *this;
}

// SQLITE_BUSY after the busy timeout, constraint failures and corruption all end here as a
// CatalogError, with damage recognised by failed.
bool Statement::step()
{
    int result = ::sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    failed(m_database, ::sqlite3_errmsg(m_database));
}

// Clearing bindings makes reuse start fresh: a parameter a later call leaves unbound is NULL
// rather than the previous document's value. store relies on this for the file-state columns and
// the thumbnail.
void Statement::reset()
{
    ::sqlite3_reset(m_statement);
    ::sqlite3_clear_bindings(m_statement);
}

int Statement::columns() const { return ::sqlite3_column_count(m_statement); }
// isNull and type read the current row, so they mean something only after step returned true.
bool Statement::isNull(int column) const { return ::sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
int Statement::type(int column) const { return ::sqlite3_column_type(m_statement, column); }
std::int64_t Statement::integer(int column) const { return ::sqlite3_column_int64(m_statement, column); }
double Statement::real(int column) const { return ::sqlite3_column_double(m_statement, column); }

// sqlite3_column_blob is called before sqlite3_column_bytes, the order SQLite requires for the
// length to match the pointer. A NULL column or a zero-length value gives a null pointer and so an
// empty string.
std::string Statement::bytes(int column) const
{
    auto const* data = static_cast<char const*>(::sqlite3_column_blob(m_statement, column));
    int length = ::sqlite3_column_bytes(m_statement, column);
    return data ? std::string(data, std::size_t(length)) : std::string();
}

std::string Statement::name(int column) const
{
    char const* name = ::sqlite3_column_name(m_statement, column);
    return name ? name : "";
}

// Uses stat, not lstat, so a linked document is compared by its target's identity. A path that
// cannot be stat'ed yields nothing; store turns that into NULL state columns, and the next update
// reads the document again.
std::optional<FileState> fileState(std::string const& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    // The modification time is folded into nanoseconds, so 2 s and 5 ns becomes 2000000005 and
    // changes within the same second still differ.
    return FileState { std::int64_t(status.st_dev), std::int64_t(status.st_ino), std::int64_t(status.st_size),
        std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec };
}

// XDG_DATA_HOME counts only when it is an absolute path. An empty or relative value falls back to
// HOME, and without HOME to the current folder; for example HOME=/home/u gives
// /home/u/.local/share followed by the fixed file path.
std::string defaultCatalogPath()
{
    char const* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return std::string(data) + "/vistrel/catalog.sqlite";
    char const* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/vistrel/catalog.sqlite";
}

// The checks run in a fixed order: existence and regular-file status, then the raw header through
// checkOurs, and only then sqlite3_open_v2. A file of another kind is therefore refused before
// SQLite opens it. A missing file is an error when reading but is created when writing.
Catalog::Catalog(std::string path, Access access)
    : m_path(std::move(path))
{
    struct stat status {};
    bool exists = ::stat(m_path.c_str(), &status) == 0;
    if (!exists && access == Access::Read)
        throw CatalogError(shown(m_path) + ": no catalogue there (vistrel catalog update makes one)");
    if (exists && !S_ISREG(status.st_mode))
        throw CatalogError(shown(m_path) + ": not a Vistrel catalogue (not a regular file); left as it is");
    // Only a file that already exists is checked here. A file this call creates is empty, and it
    // is handled after the lock below.
    if (exists)
        checkOurs();
    // Reading opens read-only. Writing adds SQLITE_OPEN_CREATE only when stat found no file.
    int flags = access == Access::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    // SQLITE_OPEN_NOFOLLOW refuses a path that is a symbolic link, matching O_NOFOLLOW in
    // checkOurs and in the lock's open.
    if (::sqlite3_open_v2(m_path.c_str(), &m_database, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // A failed open can still leave a connection that holds the error message and must be
        // closed. A null handle means SQLite could not allocate one.
        std::string why = m_database ? ::sqlite3_errmsg(m_database) : "out of memory";
        ::sqlite3_close(m_database);
        m_database = nullptr;
        throw CatalogError(shown(m_path) + ": cannot open the catalogue: " + why);
    }
    ::sqlite3_busy_timeout(m_database, 10000);
    ::sqlite3_extended_result_codes(m_database, 1);
    if (access == Access::Read) {
        // query_only also refuses writes on this connection, on top of the read-only open.
        execute("PRAGMA query_only = ON");
    } else {
        // One writer at a time for a whole update, which spans many transactions: a lock on the file
        // of its own (flock, apart from SQLite's record locks), held until the database is closed.
        m_lock = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_lock < 0)
            fail(std::strerror(errno));
        // Tries without blocking first, so the person is told before the wait begins. The blocking
        // call is then repeated when a signal interrupts it.
        if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            report(shown(m_path) + ": another update of this catalogue is running; waiting for it to end");
            while (::flock(m_lock, LOCK_EX) != 0 && errno == EINTR) { }
        }
        struct stat now {};
        // With the lock held, the size decides the case: an empty file gets the schema, and
        // anything else is checked again, since another writer may have made the file while this
        // one waited.
        if (::fstat(m_lock, &now) == 0 && now.st_size == 0)
            create();
        else
            checkOurs();
        // foreign_keys is off by default in SQLite. Without it, deleting a document would leave
        // its pages, fonts, links, swatches and lines rows behind.
        execute("PRAGMA foreign_keys = ON");
        // In WAL mode NORMAL syncs at checkpoints rather than at each commit; a power loss can
        // drop the last commits but does not damage the file.
        execute("PRAGMA synchronous = NORMAL");
        // An update's batches touch the indexes' pages again and again: keep them in memory.
        execute("PRAGMA cache_size = -32768");
        // Each checkpoint syncs the file to disk: an update checkpoints every 32 MiB of changes
        // rather than every 4, and the log left behind is cut to 64 MiB.
        execute("PRAGMA wal_autocheckpoint = 8192");
        execute("PRAGMA journal_size_limit = 67108864");
        // Nothing is written into a damaged file.
        Statement check(m_database, "PRAGMA quick_check");
        // quick_check returns a single row reading ok when it finds nothing wrong. Otherwise its
        // first row names the first problem, which goes into the message.
        if (!check.step() || check.bytes(0) != "ok")
            throw CatalogError(shown(m_path) + ": the catalogue is damaged (" + check.bytes(0) + "); left as it is");
    }
    // Checked for both access modes, after the write-mode checks, so a catalogue of another schema
    // version is refused before anything is stored.
    Statement version(m_database, "PRAGMA user_version");
    if (!version.step() || version.integer(0) != schemaVersion)
        throw CatalogError(shown(m_path) + ": a catalogue of another version of vistrel (schema "
            + std::to_string(version.integer(0)) + ", this one reads " + std::to_string(schemaVersion) + "); left as it is");
}

// Statements are finalized first so that sqlite3_close_v2 can close the connection at once instead
// of waiting on them.
Catalog::~Catalog()
{
    m_prepared.clear();
    ::sqlite3_close_v2(m_database);
    // After the database: closing any descriptor of the file would drop SQLite's record locks.
    if (m_lock >= 0)
        ::close(m_lock);
}

// The first bytes say whether the file is an SQLite database whose application is ours (its header
// holds application_id at offset 68), read before SQLite touches the file at all.
void Catalog::checkOurs()
{
    // Opened on its own descriptor and closed before SQLite opens the file, so no descriptor from
    // this check is still open while SQLite holds locks.
    int descriptor = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        throw CatalogError(shown(m_path) + ": " + std::strerror(errno));
    unsigned char header[100] {};
    // A file shorter than the 100-byte header, or a failed read (length -1), is refused below like
    // a foreign file.
    ssize_t length = ::pread(descriptor, header, sizeof header, 0);
    ::close(descriptor);
    if (length < 100 || std::memcmp(header, sqliteMagic, sizeof sqliteMagic) != 0)
        throw CatalogError(shown(m_path) + ": not a Vistrel catalogue (not an SQLite database); left as it is");
    // application_id is stored big-endian, so byte 68 is the most significant. The result is
    // compared with applicationId as an unsigned 32-bit number.
    std::uint32_t id = std::uint32_t(header[68]) << 24 | std::uint32_t(header[69]) << 16 | std::uint32_t(header[70]) << 8 | header[71];
    if (id != std::uint32_t(applicationId))
        throw CatalogError(shown(m_path) + ": not a Vistrel catalogue (an SQLite database of another application); left as it is");
}

// A new catalogue is made with a rollback journal, so its header (our application_id) is in the
// file itself once made; then it turns to WAL, so readers work while an update writes.
void Catalog::create()
{
    // IMMEDIATE takes the write lock at once, so the schema, application_id and user_version
    // arrive in one transaction. sqlite3_exec runs every statement of schemaSQL in the single call
    // that follows.
    execute("BEGIN IMMEDIATE");
    execute(schemaSQL);
    execute("PRAGMA application_id = " + std::to_string(applicationId));
    execute("PRAGMA user_version = " + std::to_string(schemaVersion));
    execute("COMMIT");
    // Outside the transaction, because journal_mode cannot change inside one. WAL is recorded in
    // the file, so later opens use it too.
    execute("PRAGMA journal_mode = WAL");
}

void Catalog::execute(std::string_view sql)
{
    char* message = nullptr;
    // sqlite3_exec needs a zero-terminated string, hence the copy. It runs each statement in sql
    // in turn and stops at the first error.
    if (::sqlite3_exec(m_database, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // sqlite3_exec's own message is preferred over sqlite3_errmsg. It is freed before fail
        // throws.
        std::string why = message ? message : ::sqlite3_errmsg(m_database);
        ::sqlite3_free(message);
        fail(why);
    }
}

// Applies the same damage test as failed, but always prefixes this catalogue's path, even when
// SQLite reports no file name.
void Catalog::fail(std::string const& what) const
{
    int code = m_database ? ::sqlite3_errcode(m_database) & 0xff : SQLITE_ERROR;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        throw CatalogError(shown(m_path) + ": the catalogue is damaged (" + what + "); left as it is");
    throw CatalogError(shown(m_path) + ": " + what);
}

namespace {

// A string is bound as text and a number as the JSON text jsonFromValue gives for it. Anything
// else (an absent key, null, a boolean, an array or an object) is bound as NULL.
void bindOptionalText(Statement& statement, int index, vs::Dictionary const& record, char const* key)
{
    auto const* value = vs::find(record, key);
    if (value && value->string())
        statement.bindText(index, *value->string());
    else if (value && value->isNumber())
        statement.bindText(index, vs::jsonFromValue(*value));
    else
        statement.bindNull(index);
}

// Booleans become 0 or 1, so the installed and found columns match the '= 0' indexes and queries.
// A number is bound through its integer member.
void bindOptionalInteger(Statement& statement, int index, vs::Dictionary const& record, char const* key)
{
    auto const* value = vs::find(record, key);
    if (value && (value->isNumber() || value->isBool()))
        statement.bind(index, std::int64_t(value->isBool() ? value->boolValue() : value->number()->integer));
    else
        statement.bindNull(index);
}

// Used for tint only. Integer JSON numbers count too and are bound as doubles.
void bindOptionalReal(Statement& statement, int index, vs::Dictionary const& record, char const* key)
{
    auto const* value = vs::find(record, key);
    if (value && value->isNumber())
        statement.bind(index, value->doubleValue());
    else
        statement.bindNull(index);
}

// Returns a reference, so the empty fallback is a function-static that outlives the call. A
// missing key and a non-array value both iterate as no items.
vs::Array const& listOf(vs::Dictionary const& info, char const* key)
{
    static vs::Array const none;
    auto const* value = vs::find(info, key);
    return value && value->array() ? *value->array() : none;
}

}

// Each index stands for one fixed SQL text: 0 delete by path, 1 insert document, 2 pages, 3 fonts,
// 4 links, 5 swatches, 6 delete by id, 7 lines. sql is read only on first use, so an index must
// always come with the same text. On reuse the statement is reset and its bindings cleared.
Statement& Catalog::prepared(std::size_t which, char const* sql)
{
    if (m_prepared.size() <= which)
        m_prepared.resize(which + 1);
    if (!m_prepared[which])
        m_prepared[which] = std::make_unique<Statement>(m_database, sql);
    else
        m_prepared[which]->reset();
    return *m_prepared[which];
}

// Delete then insert rather than update: the document gets a new id and the cascade removes every
// child row of the old facts, so nothing stale survives. The caller supplies the transaction;
// store opens none.
void Catalog::store(std::string const& path, std::optional<FileState> const& state, std::string const& line)
{
    auto value = vs::valueFromJSON(line);
    if (!value || !value->dictionary())
        throw CatalogError(shown(path) + ": the document's facts are not a JSON object");
    auto const& info = *value->dictionary();
    {
        // Deleting by path first keeps path's UNIQUE constraint from rejecting the insert when the
        // document was stored before.
        Statement& drop = prepared(0, "DELETE FROM documents WHERE path = ?1");
        drop.bindBlob(1, path).step();
    }
    Statement& document = prepared(1,
        "INSERT INTO documents (path, device, inode, size, mtime_ns, content_type, has_metadata, pdf_compatible,"
        " creator_tool, title, creation_date, author, page_count, missing_fonts, missing_links, warning, error,"
        " thumbnail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    document.bindBlob(1, path);
    // Without a state the four columns stay NULL, since reset cleared them. storedBelow then gives
    // no state, and the next update reads the document again.
    if (state) {
        document.bind(2, state->device).bind(3, state->inode).bind(4, state->size).bind(5, state->modified);
    }
    bindOptionalText(document, 6, info, "contentType");
    bindOptionalInteger(document, 7, info, "hasMetadata");
    bindOptionalInteger(document, 8, info, "pdfCompatible");
    bindOptionalText(document, 9, info, "creatorTool");
    bindOptionalText(document, 10, info, "title");
    bindOptionalText(document, 11, info, "creationDate");
    bindOptionalText(document, 12, info, "for");
    bindOptionalInteger(document, 13, info, "pageCount");
    bindOptionalInteger(document, 14, info, "missingFonts");
    bindOptionalInteger(document, 15, info, "missingLinks");
    bindOptionalText(document, 16, info, "warning");
    bindOptionalText(document, 17, info, "error");
    // Where its thumbnail was written; empty when it was asked for and the document gave none.
    if (auto thumbnail = vs::nameMember(info, "thumbnail"))
        document.bindBlob(18, *thumbnail);
    else if (vs::find(info, "thumbnail"))
        document.bindBlob(18, "");
    document.step();
    // The id of the documents row just inserted, since no other insert runs on this connection in
    // between.
    std::int64_t id = ::sqlite3_last_insert_rowid(m_database);
    // The whole line beside the row, so that the documents table stays small to scan.
    Statement& whole = prepared(7, "INSERT INTO lines VALUES (?1, ?2)");
    whole.bind(1, id).bindText(2, line).step();

    // Counted for every entry, valid or not, so page numbers keep the document's order:
    // [[595,842], null, [842,595]] gives pages 1 and 3.
    std::int64_t number = 0;
    Statement& page = prepared(2, "INSERT INTO pages VALUES (?1, ?2, ?3, ?4, ?5)");
    for (auto const& size : listOf(info, "pageSizes")) {
        ++number;
        auto const* pair = size.array();
        if (!pair || pair->size() != 2)
            continue;
        double width = (*pair)[0].doubleValue(), height = (*pair)[1].doubleValue();
        page.bind(1, id).bind(2, number).bind(3, width).bind(4, height);
        // Narrowed to float for paperName. An empty result means no known paper and is stored as
        // NULL, which find's paper condition never matches.
        auto paper = paperName(vs::Size { float(width), float(height) });
        if (paper.empty())
            page.bindNull(5);
        else
            page.bindText(5, paper);
        page.step();
        page.reset();
    }
    Statement& font = prepared(3, "INSERT INTO fonts VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (auto const& item : listOf(info, "fonts")) {
        if (auto const* record = item.dictionary()) {
            font.bind(1, id);
            bindOptionalText(font, 2, *record, "fontName");
            bindOptionalText(font, 3, *record, "fontFamily");
            bindOptionalText(font, 4, *record, "fontType");
            bindOptionalText(font, 5, *record, "fontFileName");
            bindOptionalInteger(font, 6, *record, "installed");
            font.step();
            font.reset();
        }
    }
    Statement& link = prepared(4, "INSERT INTO links VALUES (?1, ?2, ?3, ?4, ?5)");
    for (auto const& item : listOf(info, "images")) {
        if (auto const* record = item.dictionary()) {
            link.bind(1, id);
            bindOptionalText(link, 2, *record, "imageName");
            bindOptionalText(link, 3, *record, "imagePath");
            bindOptionalInteger(link, 4, *record, "found");
            bindOptionalText(link, 5, *record, "foundPath");
            link.step();
            link.reset();
        }
    }
    Statement& swatch = prepared(5, "INSERT INTO swatches VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (auto const& item : listOf(info, "swatches")) {
        if (auto const* record = item.dictionary()) {
            swatch.bind(1, id);
            bindOptionalText(swatch, 2, *record, "swatchName");
            bindOptionalText(swatch, 3, *record, "segment");
            bindOptionalText(swatch, 4, *record, "mode");
            bindOptionalText(swatch, 5, *record, "type");
            bindOptionalReal(swatch, 6, *record, "tint");
            // The colour's values by mode, as the document writes them.
            vs::OrderedObject colour;
            // Every member except the five fixed ones is kept, in the record's order, as one JSON
            // object. A record holding only name, segment, mode, type and tint stores a NULL
            // colour.
            for (auto const& [key, member] : *record) {
                if (key != "swatchName" && key != "segment" && key != "mode" && key != "type" && key != "tint")
                    colour.emplace_back(key, member);
            }
            if (colour.empty())
                swatch.bindNull(7);
            else
                swatch.bindText(7, vs::jsonFromObject(colour));
            swatch.step();
            swatch.reset();
        }
    }
}

// Child rows go with it through ON DELETE CASCADE. An id that no longer exists deletes nothing and
// is not an error.
void Catalog::remove(std::int64_t id)
{
    Statement& drop = prepared(6, "DELETE FROM documents WHERE id = ?1");
    drop.bind(1, id).step();
}

}
