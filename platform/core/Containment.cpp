// no_new_privs, seccomp (a filter libseccomp built at build time) and Landlock (raw system calls:
// glibc has no wrappers) for engine children.
#include "platform/core/Containment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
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

namespace vs {

namespace {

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

// Nothing when the kernel has no seccomp: the engines then run without the filter.
sock_fprog const* engineFilter()
{
    static sock_fprog const program { static_cast<unsigned short>(std::size(engineFilterInstructions)),
        const_cast<sock_filter*>(engineFilterInstructions) };
    static bool const kernelFilters = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
    return kernelFilters ? &program : nullptr;
}

std::string environmentFolder(char const* variable, char const* fallbackBelowHome)
{
    if (char const* value = std::getenv(variable); value && *value == '/')
        return value;
    char const* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) + "/" + fallbackBelowHome : std::string();
}

}

ContainmentRules engineRules(std::string const& program, std::string const& writableFolder)
{
    ContainmentRules rules;
    rules.readable = { "/usr", "/etc", "/var/lib/ghostscript", "/var/cache/fontconfig", "/dev/null", "/dev/zero", "/dev/urandom",
        stringByDeletingLastPathComponent(program) };
    // The user's fonts and fontconfig's settings and cache for them.
    for (auto const& folder : { environmentFolder("XDG_DATA_HOME", ".local/share") + "/fonts",
             environmentFolder("XDG_CONFIG_HOME", ".config") + "/fontconfig", environmentFolder("XDG_CACHE_HOME", ".cache") + "/fontconfig",
             environmentFolder("HOME", "") + "/.fonts" }) {
        if (folder.front() == '/')
            rules.readable.push_back(folder);
    }
    rules.executable = { program };
    if (auto interpreter = interpreterOf(program); !interpreter.empty())
        rules.executable.push_back(interpreter);
    if (!writableFolder.empty())
        rules.writable.push_back(writableFolder);
    return rules;
}

int landlockABI()
{
    static int const abi = [] {
        long version = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        return version > 0 ? int(version) : 0;
    }();
    return abi;
}

std::string containmentSummary()
{
    if (!engineFilter())
        return landlockABI() ? "landlock ABI " + std::to_string(landlockABI()) + " only" : "none";
    return landlockABI() ? "seccomp, landlock ABI " + std::to_string(landlockABI()) : "seccomp only";
}

PreparedContainment::PreparedContainment(ContainmentRules const& rules)
{
    int const abi = landlockABI();
    if (!abi)
        return;
    landlock_ruleset_attr attributes {};
    attributes.handled_access_fs = handledRights(abi);
    Descriptor ruleset(int(::syscall(__NR_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (ruleset.get() < 0)
        return;
    ::fcntl(ruleset.get(), F_SETFD, FD_CLOEXEC);
    for (auto const& path : rules.readable)
        addRule(ruleset.get(), path, readFolder);
    for (auto const& path : rules.writable)
        addRule(ruleset.get(), path, writeFolderRights(abi));
    for (auto const& path : rules.executable)
        addRule(ruleset.get(), path, readFile | LANDLOCK_ACCESS_FS_EXECUTE);
    m_ruleset = std::move(ruleset);
}

bool PreparedContainment::enter() const noexcept
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    if (m_ruleset.get() >= 0) {
        // Its own /proc entry (its maps, its status), which only the child can name: the C library and
        // the sanitizers read it. Other processes' entries stay out of reach.
        int own = ::open("/proc/self", O_PATH | O_CLOEXEC);
        if (own >= 0) {
            landlock_path_beneath_attr rule { readFolder, own };
            ::syscall(__NR_landlock_add_rule, m_ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
            ::close(own);
        }
        if (::syscall(__NR_landlock_restrict_self, m_ruleset.get(), 0) != 0)
            return false;
    }
    sock_fprog const* filter = engineFilter();
    return !filter || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter) == 0;
}

}
