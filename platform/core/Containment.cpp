// no_new_privs, seccomp (a filter libseccomp built at build time) and Landlock (raw system calls:
// glibc has no wrappers) for engine children.
#include "platform/core/Containment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <iterator>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Rights of later Landlock ABIs than the headers may know.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

// Landlock's scopes (ABI 6): what a sandboxed process may reach outside its domain.
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace vs {

namespace {

// The ruleset's attributes as ABI 6 knows them; older kernels are given the first field only.
struct RulesetAttributes {
    std::uint64_t handledFileSystem;
    std::uint64_t handledNetwork;
    std::uint64_t scoped;
};

constexpr std::uint64_t readFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t readFolder = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Every file-system right the kernel's ABI knows: all of them are refused but what a rule grants.
std::uint64_t handledRights(int abi)
{
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // ABI 1: EXECUTE to MAKE_SYM
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

std::uint64_t writeFolderRights(int abi)
{
    std::uint64_t rights = readFolder | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
        | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG;
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return rights;
}

// Grants rights beneath path (a folder), or on it (a file: only the rights a file can have).
void addRule(int ruleset, std::string const& path, std::uint64_t rights)
{
    int folder = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (folder < 0)
        return;
    struct stat status {};
    if (::fstat(folder, &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            rights &= LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE
                | LANDLOCK_ACCESS_FS_TRUNCATE | LANDLOCK_ACCESS_FS_IOCTL_DEV;
        landlock_path_beneath_attr rule { rights, folder };
        ::syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    ::close(folder);
}

// The program's dynamic loader (its PT_INTERP), which the kernel opens to run it.
std::string interpreterOf(std::string const& program)
{
    Descriptor file(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    Elf64_Ehdr header {};
    if (file.get() < 0 || ::pread(file.get(), &header, sizeof header, 0) != ssize_t(sizeof header)
        || std::string_view(reinterpret_cast<char const*>(header.e_ident), 4) != ELFMAG || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 64)
        return {};
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment {};
        if (::pread(file.get(), &segment, sizeof segment, off_t(header.e_phoff + index * sizeof segment)) != ssize_t(sizeof segment))
            return {};
        if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > PATH_MAX)
            continue;
        std::string interpreter(segment.p_filesz, '\0');
        if (::pread(file.get(), interpreter.data(), interpreter.size(), off_t(segment.p_offset)) != ssize_t(interpreter.size()))
            return {};
        return std::string(interpreter.c_str());
    }
    return {};
}

// The seccomp filter, which libseccomp built for this architecture when the project was built
// (tools/MakeEngineFilter.cpp).
constexpr sock_filter engineFilterInstructions[] = {
#include "EngineFilter.inc"
};
constexpr sock_filter hostFilterInstructions[] = {
#include "HostFilter.inc"
};

bool kernelHasSeccomp()
{
    static bool const filters = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
    return filters;
}

// Nothing when the kernel has no seccomp: the engines then run without the filter.
sock_fprog const* engineFilter()
{
    static sock_fprog const program { static_cast<unsigned short>(std::size(engineFilterInstructions)),
        const_cast<sock_filter*>(engineFilterInstructions) };
    return kernelHasSeccomp() ? &program : nullptr;
}

sock_fprog const* hostFilter()
{
    static sock_fprog const program { static_cast<unsigned short>(std::size(hostFilterInstructions)),
        const_cast<sock_filter*>(hostFilterInstructions) };
    return kernelHasSeccomp() ? &program : nullptr;
}

// A ruleset that refuses every file-system right the kernel knows but what its rules grant, and
// reaching out of the domain (abstract sockets, signals) where the kernel can refuse that; -1 where
// the kernel has no Landlock.
Descriptor createRuleset(ContainmentRules const& rules)
{
    int const abi = landlockABI();
    if (!abi)
        return Descriptor();
    RulesetAttributes attributes { handledRights(abi), 0, 0 };
    std::size_t size = sizeof attributes.handledFileSystem;
    if (abi >= 6) {
        attributes.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
        size = sizeof attributes;
    }
    Descriptor ruleset(int(::syscall(__NR_landlock_create_ruleset, &attributes, size, 0)));
    if (ruleset.get() < 0)
        return ruleset;
    ::fcntl(ruleset.get(), F_SETFD, FD_CLOEXEC);
    for (auto const& path : rules.readable)
        addRule(ruleset.get(), path, readFolder);
    for (auto const& path : rules.writable)
        addRule(ruleset.get(), path, writeFolderRights(abi));
    for (auto const& path : rules.executable)
        addRule(ruleset.get(), path, readFile | LANDLOCK_ACCESS_FS_EXECUTE);
    for (auto const& path : rules.removable)
        addRule(ruleset.get(), path, LANDLOCK_ACCESS_FS_REMOVE_DIR);
    return ruleset;
}

// Its own /proc entry (its maps, its status), which only the process itself can name: the C library
// and the sanitizers read it. Other processes' entries stay out of reach.
void allowOwnProcessEntry(int ruleset) noexcept
{
    int own = ::open("/proc/self", O_PATH | O_CLOEXEC);
    if (own >= 0) {
        landlock_path_beneath_attr rule { readFolder, own };
        ::syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        ::close(own);
    }
}

// The folder of the library this code is in (the programs' library folder), or of the program
// when it is linked in statically.
std::string ownLibraryFolder()
{
    static std::string const folder = [] {
        Dl_info info {};
        if (::dladdr(reinterpret_cast<void*>(&landlockABI), &info) == 0 || !info.dli_fname || *info.dli_fname != '/')
            return std::string();
        return stringByDeletingLastPathComponent(info.dli_fname);
    }();
    return folder;
}

std::string environmentFolder(char const* variable, char const* fallbackBelowHome)
{
    if (char const* value = std::getenv(variable); value && *value == '/')
        return value;
    char const* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) + "/" + fallbackBelowHome : std::string();
}

}

std::vector<std::string> systemReadableFolders()
{
    std::vector<std::string> folders { "/usr", "/etc", "/var/lib/ghostscript", "/var/cache/fontconfig", "/dev/null", "/dev/zero",
        "/dev/urandom" };
    // The user's fonts and fontconfig's settings and cache for them.
    for (auto const& folder : { environmentFolder("XDG_DATA_HOME", ".local/share") + "/fonts",
             environmentFolder("XDG_CONFIG_HOME", ".config") + "/fontconfig", environmentFolder("XDG_CACHE_HOME", ".cache") + "/fontconfig",
             environmentFolder("HOME", "") + "/.fonts" }) {
        if (folder.front() == '/')
            folders.push_back(folder);
    }
    return folders;
}

ContainmentRules engineRules(std::string const& program, std::string const& writableFolder)
{
    ContainmentRules rules;
    rules.readable = systemReadableFolders();
    rules.readable.push_back(stringByDeletingLastPathComponent(program));
    // The library that lays the execution filter over an engine not ours: the dynamic loader, unable
    // to read it, would go on without it.
    if (!closesExecutionItself(program))
        rules.readable.push_back(executionFenceLibrary());
    rules.executable = { program };
    if (auto interpreter = interpreterOf(program); !interpreter.empty())
        rules.executable.push_back(interpreter);
    if (!writableFolder.empty())
        rules.writable.push_back(writableFolder);
    return rules;
}

std::string executionFenceLibrary()
{
    std::string const folder = ownLibraryFolder();
    return folder.empty() ? std::string() : folder + "/libvistrel_fence.so";
}

bool closesExecutionItself(std::string const& program)
{
    std::string const folder = ownLibraryFolder();
    if (folder.empty())
        return false;
    // The same folder however it is named ("PREFIX/bin/../lib/vistrel" is where an installed command
    // finds its engines).
    std::error_code error;
    auto const canonical = [&](std::string const& path) { return std::filesystem::weakly_canonical(path, error); };
    return canonical(stringByDeletingLastPathComponent(program)) == canonical(folder) && !error;
}

std::optional<std::vector<std::string>> executionFencePreload(std::string const& program)
{
    if (closesExecutionItself(program) || !engineFilter())
        return std::vector<std::string> {};
    std::string library = executionFenceLibrary();
    // The dynamic loader would warn and go on without a library it cannot load: the engine would
    // then run with exec allowed. Without the library, it does not run.
    if (library.empty() || ::access(library.c_str(), R_OK) != 0 || interpreterOf(program).empty())
        return std::nullopt;
    // LD_PRELOAD is split at spaces and colons, the library path only at colons.
    if (library.find_first_of(" \t:") == std::string::npos)
        return std::vector<std::string> { "LD_PRELOAD=" + library };
    std::string const folder = stringByDeletingLastPathComponent(library);
    if (folder.find(':') != std::string::npos)
        return std::nullopt;
    return std::vector<std::string> { "LD_PRELOAD=" + lastPathComponent(library), "LD_LIBRARY_PATH=" + folder };
}

int landlockABI()
{
    static int const abi = [] {
        long version = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        return version > 0 ? int(version) : 0;
    }();
    return abi;
}

bool enterHostFence(ContainmentRules const& rules)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    if (landlockABI()) {
        Descriptor ruleset = createRuleset(rules);
        if (ruleset.get() < 0)
            return false;
        allowOwnProcessEntry(ruleset.get());
        if (::syscall(__NR_landlock_restrict_self, ruleset.get(), 0) != 0)
            return false;
    }
    sock_fprog const* filter = hostFilter();
    return !filter || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter) == 0;
}

bool enterReadOnlyFence()
{
    ContainmentRules rules;
    rules.readable = { "/" };
    return enterHostFence(rules);
}

std::string hostContainmentSummary()
{
    std::string summary = "no_new_privs";
    if (hostFilter())
        summary += ", seccomp";
    if (landlockABI())
        summary += ", landlock ABI " + std::to_string(landlockABI());
    return summary;
}

std::string containmentSummary()
{
    if (!engineFilter())
        return landlockABI() ? "landlock ABI " + std::to_string(landlockABI()) + " only" : "none";
    return landlockABI() ? "seccomp, landlock ABI " + std::to_string(landlockABI()) : "seccomp only";
}

PreparedContainment::PreparedContainment(ContainmentRules const& rules) : m_ruleset(createRuleset(rules)) { }

bool PreparedContainment::enter() const noexcept
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    if (m_ruleset.get() >= 0) {
        allowOwnProcessEntry(m_ruleset.get());
        if (::syscall(__NR_landlock_restrict_self, m_ruleset.get(), 0) != 0)
            return false;
    }
    sock_fprog const* filter = engineFilter();
    return !filter || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter) == 0;
}

}
