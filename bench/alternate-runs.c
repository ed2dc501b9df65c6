// Times commands in alternation, whole process: each round runs every command once, in turn, so
// that a change in the machine's load falls on all of them alike (a tool that runs all of one
// command's runs first lets a drift of the load decide the ratio). No shell stands between: each
// run is one posix_spawn and one wait, timed on the monotonic clock; output goes to /dev/null.
// Prints each command's median wall time in microseconds, one line per command, in the order given.
//   alternate-runs RUNS WARMUP COMMAND... [::: COMMAND...]...
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double microsecondsOfOneRun(char** command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child;
    if (posix_spawnp(&child, command[0], &actions, NULL, command, environ) != 0) {
        fprintf(stderr, "alternate-runs: cannot start %s\n", command[0]);
        exit(1);
    }
    int status;
    while (waitpid(child, &status, 0) < 0) { }
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

static int byValue(void const* a, void const* b)
{
    double x = *(double const*)a, y = *(double const*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: alternate-runs RUNS WARMUP COMMAND... [::: COMMAND...]...\n");
        return 2;
    }
    int runs = atoi(argv[1]), warmup = atoi(argv[2]);
    if (runs < 1 || warmup < 0) {
        fprintf(stderr, "alternate-runs: RUNS must be at least 1 and WARMUP at least 0\n");
        return 2;
    }
    // Each command is its run of arguments, ended by ":::" (replaced by the NULL execve wants).
    char** commands[64];
    int count = 0;
    commands[count++] = &argv[3];
    for (int index = 3; index < argc; ++index) {
        if (strcmp(argv[index], ":::") == 0) {
            argv[index] = NULL;
            if (count == 64 || index + 1 == argc) {
                fprintf(stderr, "alternate-runs: up to 64 commands, none empty\n");
                return 2;
            }
            commands[count++] = &argv[index + 1];
        }
    }
    double* times = calloc((size_t)count * (size_t)runs, sizeof *times);
    if (!times)
        return 1;
    for (int round = 0; round < warmup; ++round)
        for (int command = 0; command < count; ++command)
            microsecondsOfOneRun(commands[command]);
    for (int round = 0; round < runs; ++round)
        for (int command = 0; command < count; ++command)
            times[command * runs + round] = microsecondsOfOneRun(commands[command]);
    for (int command = 0; command < count; ++command) {
        double* own = times + command * runs;
        qsort(own, (size_t)runs, sizeof *own, byValue);
        double median = runs % 2 ? own[runs / 2] : (own[runs / 2 - 1] + own[runs / 2]) / 2;
        printf("%.0f\n", median);
    }
    free(times);
    return 0;
}
