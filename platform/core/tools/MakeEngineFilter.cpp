// Writes the engines' seccomp filter as a C++ array of BPF instructions, built by libseccomp at build
// time for the architecture the build targets: an engine's start then costs one prctl, not the
// filter's construction (about 0.8 ms) nor libseccomp's loading.
//   make-engine-filter OUT.inc
// Everything is allowed but what an engine never needs and an intruder would (EPERM). clone3
// answers ENOSYS so that the C library falls back to clone, whose flags the filter can see.
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <linux/filter.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-engine-filter OUT.inc\n");
        return 2;
    }
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
    if (!context)
        return 1;
    bool ok = true;
    for (int call : { SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(mount),
             SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(move_mount), SCMP_SYS(open_tree),
             SCMP_SYS(fsopen), SCMP_SYS(fsconfig), SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(mount_setattr),
             SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key),
             SCMP_SYS(bpf), SCMP_SYS(init_module), SCMP_SYS(finit_module), SCMP_SYS(delete_module),
             SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd),
             SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register) })
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
    // Sockets only between processes of this machine (the engines use none; a library may ask for one).
    ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_NE, AF_UNIX)) == 0;
    for (scmp_datum_t flag : { CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC, CLONE_NEWUTS,
             CLONE_NEWCGROUP, CLONE_NEWTIME })
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
    ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;

    int exported = ::memfd_create("engine-filter", MFD_CLOEXEC);
    ok = ok && exported >= 0 && seccomp_export_bpf(context, exported) == 0;
    seccomp_release(context);
    struct stat status {};
    if (!ok || ::fstat(exported, &status) != 0 || status.st_size <= 0 || status.st_size % sizeof(sock_filter) != 0) {
        std::fprintf(stderr, "make-engine-filter: libseccomp could not build the filter\n");
        return 1;
    }
    std::vector<sock_filter> instructions(std::size_t(status.st_size) / sizeof(sock_filter));
    if (::pread(exported, instructions.data(), std::size_t(status.st_size), 0) != status.st_size)
        return 1;

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Written by make-engine-filter (platform/core/tools/MakeEngineFilter.cpp) with libseccomp.\n");
    for (sock_filter const& instruction : instructions)
        std::fprintf(out, "{ 0x%04x, %u, %u, 0x%08x },\n", instruction.code, instruction.jt, instruction.jf, instruction.k);
    return std::fclose(out) == 0 ? 0 : 1;
}
