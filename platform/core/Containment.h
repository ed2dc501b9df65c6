// The fence around an engine child: the engines parse untrusted documents, so they run with
// no_new_privs, a seccomp filter (no network sockets, ptrace, mounts, namespaces, keyrings, BPF or
// module loading) and, where the kernel has Landlock, a file-system ruleset (read what drawing
// needs, execute only the engine, write only in its private folder). Everything is prepared in the
// parent; the child applies it between vfork and exec with system calls alone.
#pragma once

#include "platform/core/FileSystem.h"

#include <string>
#include <vector>

namespace vs {

struct ContainmentRules {
    std::vector<std::string> readable;   // folders and files the child may read
    std::vector<std::string> writable;   // folders it may make, write and remove files in
    std::vector<std::string> executable; // files it may execute: the engine and its dynamic loader
};

// The rules of an engine: read the system's files (libraries, fonts, their settings and caches, the
// engines' resources) and the user's fonts, execute program, write only in writableFolder (none
// when empty).
ContainmentRules engineRules(std::string const& program, std::string const& writableFolder = {});

// The Landlock ABI of the running kernel, 0 where it has none.
int landlockABI();
// What the engines run under here, for --version: "seccomp, landlock ABI 7", "seccomp only" or "none".
std::string containmentSummary();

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
