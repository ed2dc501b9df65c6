// What kind of document a file is, as the desktop's shared MIME database names it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vs {

// The shared MIME database over a list of directories ("…/share/mime"), earlier ones first: the
// compiled files update-mime-database writes (globs2, generic-icons, <type>.xml) and, in a directory
// whose compiled files are missing or older than its packages, the source packages (packages/*.xml)
// themselves, so that a type installed without recompiling the database is still known.
class MimeDatabase {
public:
    explicit MimeDatabase(std::vector<std::string> directories);
    // The database of mimeDatabaseDirectories(), read once per process.
    static MimeDatabase const& shared();

    // The type whose glob matches the file name (highest weight, then longest pattern).
    std::optional<std::string> mimeTypeForName(std::string const& name) const;
    // The English comment of a type ("Adobe Illustrator document").
    std::optional<std::string> commentForMimeType(std::string const& mimeType) const;
    std::optional<std::string> genericIconForMimeType(std::string const& mimeType) const;

private:
    struct Glob {
        int weight;
        std::string mimeType;
        std::string pattern; // lower-cased unless caseSensitive
        bool caseSensitive;
    };
    struct PackageType {
        std::optional<std::string> comment;
        std::optional<std::string> genericIcon;
    };
    void readCompiledGlobs(std::string const& directory);
    void readPackage(std::string const& text);

    std::vector<std::string> m_directories;
    std::vector<Glob> m_globs;
    std::map<std::string, PackageType> m_packageTypes;
};

// The MIME type for a file name: the database's globs, else the document types' extensions (so that
// the types this system serves have a kind on a desktop that has never heard of them);
// "application/octet-stream" when none matches.
std::string mimeTypeForPath(std::string const& path, MimeDatabase const& database);
std::string mimeTypeForPath(std::string const& path);
// The database's English comment for a MIME type (from the first directory that gives one), else the
// description of the document type.
std::optional<std::string> commentForMimeType(std::string const& mimeType, MimeDatabase const& database);
std::optional<std::string> commentForMimeType(std::string const& mimeType);
// The type a file's first bytes show: a document type's, else PostScript or PDF; or none.
std::optional<std::string> mimeTypeForContents(std::string const& head);
// The kind string of a document: nothing when there is no file; "Folder" for folders; else the comment
// of its MIME type by name, or by its first bytes when the name says nothing; "Document" when the
// type has no comment or is unknown.
std::optional<std::string> LSCopyKindStringForPath(std::string const& path, MimeDatabase const& database);
std::optional<std::string> LSCopyKindStringForPath(std::string const& path);
// The generic icon name the database gives a MIME type (e.g. "image-x-generic"), or none.
std::optional<std::string> genericIconForMimeType(std::string const& mimeType, MimeDatabase const& database);
std::optional<std::string> genericIconForMimeType(std::string const& mimeType);

// Where the MIME database lives: $XDG_DATA_HOME/mime, then each of $XDG_DATA_DIRS/mime
// (default /usr/local/share:/usr/share).
std::vector<std::string> mimeDatabaseDirectories();

}
