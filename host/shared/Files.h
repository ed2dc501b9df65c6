// Files the commands read and write: where the command and its drawing side are, documents named
// on the command line, and output written whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace host {

// The folder of the vistrel command: where this executable is, or, for the drawing host it runs (in
// lib/ in the build tree, lib/vistrel when installed), where the command is. Empty if unknown.
std::string commandFolder();
// A file of the drawing side (the commands module, the engines): lib/ beside the command in the
// build tree, ../lib/vistrel when installed; empty when neither holds it.
std::string drawingLibraryFile(std::string const& name);
// A file:// URI's path (percent-escapes decoded), or the argument as it stands.
std::string pathFromArgument(std::string const& argument);
// Checks that path names a readable regular file; reports and returns false otherwise.
bool checkReadableFile(std::string const& path);
// Why path cannot be read as a document (missing, a folder, not a regular file, no permission), or nothing.
std::optional<std::string> unreadableFileProblem(std::string const& path);
// Where previews go unless told otherwise: ${XDG_CACHE_HOME:-~/.cache}/vistrel/previews (XDG_CACHE_HOME
// only when it is an absolute path); nothing when neither it nor HOME can be told.
std::optional<std::string> previewsFolder();
// mode less the bits this process's umask takes away: what a file made with mode gets, for one made
// another way (mkstemp, mkdtemp) that is to look the same.
mode_t underUmask(mode_t mode);
// Writes bytes to a new file beside path, then renames it to path: a reader never sees half a file,
// and on failure nothing but that new file is removed. Returns the error line, or nothing.
std::optional<std::string> writeFileByRenaming(std::string const& path, std::string const& bytes, mode_t mode);
// Writes bytes to folder/relativePath (folder an open descriptor), making the folders on the way, under a
// temporary name renamed into place. Never leaves folder: a component that is empty, "." or "..", or a
// link where a folder is expected, is refused; a link at the final name is replaced, not written through.
// where names the file in the error line. Returns the error line, or nothing.
std::optional<std::string> writeFileBelowFolder(
    int folder, std::string const& relativePath, std::string const& bytes, mode_t mode, std::string const& where);
// Writes bytes to a file made at path, which must not exist yet; on failure nothing is left there.
std::optional<std::string> writeNewFile(std::string const& path, std::string const& bytes, mode_t mode = 0666);
// Writes bytes into the existing regular file at path, the same file (truncated first): for a caller
// that made the file and reads it back through a descriptor it keeps open. Never follows a link.
std::optional<std::string> writeFileInPlace(std::string const& path, std::string const& bytes);

}
