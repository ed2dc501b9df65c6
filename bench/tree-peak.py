#!/usr/bin/env python3
"""Samples, every 2 ms until process PID ends, the resident memory of all of PID's descendants
together (PID itself not counted: it is the timer around the command), and prints the largest sum
in MB. wait4 and time -v report the largest single process instead; a request's budget covers the
command and its engines together. A peak shorter than a sample can be missed.
Usage: tree-peak.py PID"""
import os
import sys
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as listing:
                found += [int(child) for child in listing.read().split()]
    except OSError:
        pass
    return found


def resident(pid):
    try:
        with open("/proc/%d/statm" % pid) as statm:
            return int(statm.read().split()[1]) * PAGE
    except (OSError, IndexError, ValueError):
        return 0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = int(sys.argv[1])
    peak = 0
    while os.path.exists("/proc/%d" % root):
        total, pending = 0, children(root)
        while pending:
            pid = pending.pop()
            total += resident(pid)
            pending += children(pid)
        peak = max(peak, total)
        time.sleep(0.002)
    print("%.0f" % (peak / 1048576.0))


if __name__ == "__main__":
    main()
