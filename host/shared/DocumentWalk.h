// The documents named on a command line: files as given, folders descended in name order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct DocumentEntry {
    std::string path;
    // Set when the entry was recognised by its extension or first bytes while walking a folder.
    std::optional<std::string> contentType;
    // Why the entry cannot be answered (a folder without -r, a symbolic link loop, an unreadable
    // folder or file, a FIFO or device): it is reported on its own line and the rest goes on.
    std::optional<std::string> problem;
    // The path below the folder named on the command line that the walk found it in ("a/b.ai" for
    // ROOT/a/b.ai); for a path named itself, its last component. Shards and --thumbnails go by it.
    std::string relativePath;
};

// One part of N of an archive, --shard I/N.
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;
};

// "I/N" with 0 <= I < N, or nothing (error says why, in one line).
std::optional<Shard> parseShard(std::string const& text, std::string& error);
// FNV-1a (64 bits) of a relative path's bytes. Written out here rather than taken from a library, so
// that every machine of a cluster and every later version split an archive the same way.
std::uint64_t pathHash(std::string const& relativePath);
// The shard a relative path belongs to: its hash modulo the count.
std::uint64_t shardOfPath(std::string const& relativePath, std::uint64_t count);
// The entries whose relative path falls in shard; the others are dropped, keeping the order.
std::vector<DocumentEntry> entriesInShard(std::vector<DocumentEntry> entries, Shard const& shard);

// The entries of paths in the order given. A folder is descended when recursive (its entries sorted
// by name, bytewise; every folder visited once), else it is an entry with a problem. Inside folders,
// only documents are kept (by extension, else by their first bytes); other files are skipped
// silently, as are AppleDouble sidecars ("._NAME", "__MACOSX/"), which belong to their documents.
std::vector<DocumentEntry> documentEntries(std::vector<std::string> const& paths, bool recursive);

}
