// The fence around an engine child: the engines parse untrusted documents, so they run with
// no_new_privs, a seccomp filter (no sockets, no new processes, no change to a file's mode, owner,
// times or extended attributes, no ptrace, mounts, namespaces, keyrings, BPF or module loading), a
// second filter once they run (no exec again, no program in memory: ExecutionFence.h) and, where the
// kernel has Landlock, a file-system ruleset (read what drawing needs, execute only the engine,
// write only in its private folder) scoped so that they signal no process and reach no abstract
// socket outside it. Everything is prepared in the parent; the child applies it between vfork and
// exec with system calls alone.
//
// The processes that start engines and decode document bytes themselves (the drawing host, the batch
// workers, the facts command) enter a fence of their own (enterHostFence) once their files are open.
#pragma once

#include "platform/core/FileSystem.h"

#include <optional>
#include <string>
#include <vector>

namespace vs {

struct ContainmentRules {
    std::vector<std::string> readable;   // folders and files the child may read
    std::vector<std::string> writable;   // folders it may make, write and remove files in
    std::vector<std::string> executable; // files it may execute: the engine and its dynamic loader
    std::vector<std::string> removable;  // folders in which it may remove empty folders (and nothing else)
};

// The rules of an engine: read the system's files (libraries, fonts, their settings and caches, the
// engines' resources) and the user's fonts, execute program, write only in writableFolder (none
// when empty).
ContainmentRules engineRules(std::string const& program, std::string const& writableFolder = {});

// libvistrel_fence.so, beside our engines; it lays the execution filter over an engine not ours.
std::string executionFenceLibrary();
// Where the child runner hands the output of an engine it preloads the library into (standard output
// is /dev/null until the library moves this there), and the variable that tells the library so.
constexpr int executionFenceOutput = 3;
constexpr char const* executionFenceOutputVariable = "VISTREL_FENCE_OUTPUT";
// Whether program is one of our engines (beside libvistrel_fence.so), which install the execution
// filter themselves.
bool closesExecutionItself(std::string const& program);
// What a contained program's environment gets so that the execution filter is laid over it: the
// preload of libvistrel_fence.so (by name, with its folder as the library path, where that folder's
// name has a space the loader would split the preload at), or nothing (empty) for our own engines and
// where the kernel has no seccomp. No value when the library is missing, cannot be named to the
// loader, or the program is not dynamically linked: it must then not run.
std::optional<std::vector<std::string>> executionFencePreload(std::string const& program);

// The Landlock ABI of the running kernel, 0 where it has none.
int landlockABI();
// What the engines run under here, for --version: "seccomp, landlock ABI 7", "seccomp only" or "none".
std::string containmentSummary();

// The fence of a process that decodes document bytes itself (the drawing host, the batch workers):
// no_new_privs, the host's seccomp filter (no sockets but pairs, no connect, no change to a file's
// owner, times or extended attributes, nothing beyond the process) and Landlock's rules and scopes.
// It may still start engines (fork, and exec of rules.executable), which fence themselves further.
// False when a step failed; the process must then stop.
bool enterHostFence(ContainmentRules const& rules);
// The same fence, reading everything and writing and running nothing: a command that only reads
// documents and prints (the facts of vistrel info).
bool enterReadOnlyFence();
// The system's folders a fenced process reads (libraries, their settings, fonts and caches), and
// the user's font and fontconfig folders.
std::vector<std::string> systemReadableFolders();
// What the host and the facts command run under here, for --version.
std::string hostContainmentSummary();

// Rules made ready for a child about to start (the Landlock ruleset opened, the seccomp filter built).
class PreparedContainment {
public:
    explicit PreparedContainment(ContainmentRules const& rules);
    // In the child, after vfork: no_new_privs, the ruleset, the filter. False when a step failed;
    // the child must then not run the program. Async-signal-safe.
    bool enter() const noexcept;

private:
    Descriptor m_ruleset; // -1 where the kernel has no Landlock
};

}
