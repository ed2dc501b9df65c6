// no_new_privs, seccomp (libseccomp builds the filter once per process) and Landlock (raw system
// calls: glibc has no wrappers) for engine children.
#include "platform/core/Containment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <mutex>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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

// The seccomp filter, built once: everything is allowed but what an engine never needs and an
// intruder would (EPERM). clone3 answers ENOSYS so that the C library falls back to clone, whose
// flags the filter can see.
struct Filter {
    std::vector<sock_filter> instructions;
    sock_fprog program {};
};

Filter const* engineFilter()
{
    static Filter filter;
    static std::once_flag built;
    std::call_once(built, [] {
        scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
        if (!context)
            return;
        bool ok = true;
        auto refuse = [&](int call) { ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), call, 0) == 0; };
        for (int call : { SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(mount),
                 SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(move_mount), SCMP_SYS(open_tree),
                 SCMP_SYS(fsopen), SCMP_SYS(fsconfig), SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(mount_setattr),
                 SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key),
                 SCMP_SYS(bpf), SCMP_SYS(init_module), SCMP_SYS(finit_module), SCMP_SYS(delete_module),
                 SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd),
                 SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register) })
            refuse(call);
        // Sockets only between processes of this machine (the engines use none; a library may ask for one).
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_NE, AF_UNIX)) == 0;
        for (scmp_datum_t flag : std::initializer_list<scmp_datum_t> { CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC, CLONE_NEWUTS,
                 CLONE_NEWCGROUP, CLONE_NEWTIME })
            ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
        // The filter goes to a file in memory and is read back: the child installs it with one prctl.
        Descriptor exported(::memfd_create("vistrel-seccomp", MFD_CLOEXEC));
        ok = ok && exported.get() >= 0 && seccomp_export_bpf(context, exported.get()) == 0;
        seccomp_release(context);
        struct stat status {};
        if (!ok || ::fstat(exported.get(), &status) != 0 || status.st_size <= 0 || status.st_size % sizeof(sock_filter) != 0)
            return;
        filter.instructions.resize(std::size_t(status.st_size) / sizeof(sock_filter));
        if (::pread(exported.get(), filter.instructions.data(), std::size_t(status.st_size), 0) != status.st_size) {
            filter.instructions.clear();
            return;
        }
        filter.program.len = static_cast<unsigned short>(filter.instructions.size());
        filter.program.filter = filter.instructions.data();
    });
    return filter.instructions.empty() ? nullptr : &filter;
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
    engineFilter();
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
    if (Filter const* filter = engineFilter())
        return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter->program) == 0;
    return true;
}

}
