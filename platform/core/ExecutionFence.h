/* The engines' second seccomp filter, laid over the one their fence starts them with once they run:
 * no exec again and no program in memory (execve, execveat, memfd_create refused). The fence's filter
 * is installed before the engine's own exec, so it cannot refuse exec; this one is.
 * Our engines call vistrel_close_execution() first thing (after what they set up that needs it); a
 * program not ours (gs) gets it from libvistrel_fence.so, which the child runner preloads into it and
 * whose constructor calls it, or ends the process when it cannot. Plain C: the preloaded library
 * loads nothing but the C library. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the filter (and no_new_privs, which seccomp needs); 0 when done, -1 otherwise. */
int vistrel_close_execution(void);

#ifdef __cplusplus
}
#endif
