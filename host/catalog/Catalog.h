// The catalogue of an archive: one SQLite database of documents' facts (what info --json --preflight
// gives), in tables a person can query. Opening it checks that the file is ours before anything is
// written, so a file of someone else's, or a damaged one, is refused and left as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace host::catalog {

// One line that says what went wrong with the catalogue (its path and why).
struct CatalogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An SQLite failure of database as one line naming the catalogue; a damaged file says so.
[[noreturn]] void failed(sqlite3* database, std::string const& what);

// A prepared statement; parameters are bound, never written into the SQL.
class Statement {
public:
    Statement(sqlite3* database, std::string_view sql);
    ~Statement();
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bindText(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    // True while there is a row; throws CatalogError on failure.
    bool step();
    void reset();
    int columns() const;
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    // Text or blob bytes as they are.
    std::string bytes(int column) const;
    std::string name(int column) const;
    int type(int column) const;
    sqlite3_stmt* handle() const { return m_statement; }

private:
    sqlite3* m_database;
    sqlite3_stmt* m_statement { nullptr };
};

// A file's identity and state, as an update compares it.
struct FileState {
    std::int64_t device = 0, inode = 0, size = 0, modified = 0; // modified: nanoseconds since the epoch
    bool operator==(FileState const&) const = default;
};
std::optional<FileState> fileState(std::string const& path);

class Catalog {
public:
    enum class Access { Read, Write };
    // Opens the catalogue at path. Writing, it is made when there is no file there; an update or
    // import holds the writer's lock for its whole run (a second one waits, saying so). Throws
    // CatalogError, one line, when the file is not ours, is damaged or cannot be opened.
    Catalog(std::string path, Access access);
    ~Catalog();
    Catalog(Catalog const&) = delete;
    Catalog& operator=(Catalog const&) = delete;

    sqlite3* database() const { return m_database; }
    std::string const& path() const { return m_path; }
    void execute(std::string_view sql);
    void begin() { execute("BEGIN IMMEDIATE"); }
    void commit() { execute("COMMIT"); }

    // Replaces the document at path with the facts of one info --json line (an object with "error"
    // included), its state as read beforehand (nothing: read again at the next update) and the
    // thumbnail it was given.
    void store(std::string const& path, std::optional<FileState> const& state, std::string const& line);
    void remove(std::int64_t id);
    // Throws CatalogError naming the catalogue for an SQLite failure.
    [[noreturn]] void fail(std::string const& what) const;

private:
    void create();
    void checkOurs();
    // The statements store uses, prepared once.
    Statement& prepared(std::size_t which, char const* sql);

    std::string m_path;
    sqlite3* m_database { nullptr };
    int m_lock { -1 };
    std::vector<std::unique_ptr<Statement>> m_prepared;
};

// The schema's tables and indexes, as the README documents them.
extern char const* const schemaSQL;
// application_id of our catalogues ("VSTC"), and the schema's version (user_version).
constexpr std::int32_t applicationId = 0x56535443;
constexpr std::int32_t schemaVersion = 1;

// $XDG_DATA_HOME/vistrel/catalog.sqlite (~/.local/share when unset).
std::string defaultCatalogPath();

}
