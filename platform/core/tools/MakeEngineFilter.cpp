// Writes one of the fences' seccomp filters as a C array of BPF instructions, built by libseccomp at
// build time for the architecture the build targets: a fence then costs one prctl, not the filter's
// construction (about 0.8 ms) nor libseccomp's loading.
//   make-engine-filter engine|execution|host OUT.inc
// engine: what an engine child runs under from before its exec on. Everything is allowed but what
//   an engine never needs and an intruder would (EPERM): sockets of any kind (its channels are handed
//   to it), new processes (fork, vfork, a clone that is not a thread), changes to a file's mode,
//   owner, times, extended attributes or flags, and what reaches beyond the process (ptrace, mounts,
//   namespaces, keyrings, BPF, modules). clone3 answers ENOSYS so that the C library falls back to
//   clone, whose flags the filter can see.
// execution: laid over the engine's filter once the engine runs (its exec is behind it): no exec
//   again and no program in memory (execve, execveat, memfd_create).
// host: the drawing host and the batch workers once their files are open. They still start engines
//   (fork, exec) and set their outputs' modes, but make no socket but a pair, connect nowhere and
//   change no file's owner, times or extended attributes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <linux/filter.h>
#include <linux/fs.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// System calls newer than the headers the build may have (x86-64 and the generic table agree on these).
constexpr int fchmodat2Call = 452, setxattratCall = 463, removexattratCall = 466, openTreeAttrCall = 467, fileSetattrCall = 469;

bool refuse(scmp_filter_ctx context, std::initializer_list<int> calls, int error = EPERM)
{
    for (int call : calls)
        if (seccomp_rule_add(context, SCMP_ACT_ERRNO(error), call, 0) != 0)
            return false;
    return true;
}

// What neither an engine nor the host ever needs.
bool refuseBeyondTheProcess(scmp_filter_ctx context)
{
    bool ok = refuse(context, { SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(mount),
        SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(move_mount), SCMP_SYS(open_tree),
        SCMP_SYS(fsopen), SCMP_SYS(fsconfig), SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(mount_setattr), openTreeAttrCall,
        SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key),
        SCMP_SYS(bpf), SCMP_SYS(init_module), SCMP_SYS(finit_module), SCMP_SYS(delete_module),
        SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd),
        SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
        SCMP_SYS(socket), SCMP_SYS(connect),
        // A file's owner, times and extended attributes (a planted resource fork).
        SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(utime), SCMP_SYS(utimes),
        SCMP_SYS(futimesat), SCMP_SYS(utimensat), SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr),
        SCMP_SYS(removexattr), SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), setxattratCall, removexattratCall,
        fileSetattrCall });
    // A file's flags (append-only, no-dump...) set through ioctl.
    for (scmp_datum_t request : { scmp_datum_t(FS_IOC_SETFLAGS), scmp_datum_t(FS_IOC_FSSETXATTR) })
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, request)) == 0;
    for (scmp_datum_t flag : { CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC, CLONE_NEWUTS,
             CLONE_NEWCGROUP, CLONE_NEWTIME })
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
    return ok && refuse(context, { SCMP_SYS(clone3) }, ENOSYS);
}

bool buildEngine(scmp_filter_ctx context)
{
    bool ok = refuseBeyondTheProcess(context)
        && refuse(context, { SCMP_SYS(socketpair), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(chmod), SCMP_SYS(fchmod),
            SCMP_SYS(fchmodat), fchmodat2Call });
    // Threads only: a clone without CLONE_THREAD is a new process.
    return ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
}

bool buildExecution(scmp_filter_ctx context)
{
    return refuse(context, { SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(memfd_create) });
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-engine-filter engine|execution|host OUT.inc\n");
        return 2;
    }
    std::string_view kind = argv[1];
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
    if (!context)
        return 1;
    // The system calls sorted into a binary tree: a call the filter lets through passes a handful of
    // comparisons, not one for each call refused, and the kernel, which runs the filter over every
    // system call when it is installed (to find those it always allows), installs it sooner.
    bool ok = seccomp_attr_set(context, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
    ok = ok && kind == "engine" ? buildEngine(context)
        : kind == "execution"  ? buildExecution(context)
        : kind == "host"       ? refuseBeyondTheProcess(context)
                               : false;

    int exported = ::memfd_create("engine-filter", MFD_CLOEXEC);
    ok = ok && exported >= 0 && seccomp_export_bpf(context, exported) == 0;
    seccomp_release(context);
    struct stat status {};
    if (!ok || ::fstat(exported, &status) != 0 || status.st_size <= 0 || status.st_size % sizeof(sock_filter) != 0) {
        std::fprintf(stderr, "make-engine-filter: libseccomp could not build the %s filter\n", argv[1]);
        return 1;
    }
    std::vector<sock_filter> instructions(std::size_t(status.st_size) / sizeof(sock_filter));
    if (::pread(exported, instructions.data(), std::size_t(status.st_size), 0) != status.st_size)
        return 1;

    std::FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "/* Written by make-engine-filter (platform/core/tools/MakeEngineFilter.cpp) with libseccomp: the %s filter. */\n", argv[1]);
    for (sock_filter const& instruction : instructions)
        std::fprintf(out, "{ 0x%04x, %u, %u, 0x%08x },\n", instruction.code, instruction.jt, instruction.jf, instruction.k);
    return std::fclose(out) == 0 ? 0 : 1;
}
