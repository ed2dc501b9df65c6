/* The engines' execution filter (ExecutionFence.h), built by libseccomp at build time. */
#include "platform/core/ExecutionFence.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

static struct sock_filter const executionFilterInstructions[] = {
#include "ExecutionFilter.inc"
};

int vistrel_close_execution(void)
{
    struct sock_fprog const program = { (unsigned short)(sizeof executionFilterInstructions / sizeof executionFilterInstructions[0]),
        (struct sock_filter*)executionFilterInstructions };
    /* A kernel without seccomp gives the engines no filter at all (Containment.h says so). */
    if (prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0)
        return 0;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 ? 0 : -1;
}

#ifdef VISTREL_FENCE_ON_LOAD
#include <stdlib.h>
#include <string.h>

/* Preloaded into a program not ours: the filter is in place before its main reads a byte of the
 * document, or the program ends. The child runner hands such a program its output on descriptor 3
 * (VISTREL_FENCE_OUTPUT=3, Containment.h) and /dev/null as standard output: only here, with the
 * filter in place, does the output become standard output again. A program the dynamic loader
 * started without this library (which it only warns about) thus answers nothing. */
__attribute__((constructor)) static void closeExecutionOnLoad(void)
{
    if (vistrel_close_execution() != 0)
        _exit(127);
    char const* handed = getenv("VISTREL_FENCE_OUTPUT");
    if (handed && strcmp(handed, "3") == 0) {
        if (dup2(3, 1) < 0)
            _exit(127);
        close(3);
    }
}
#endif
