#!/usr/bin/env python3
"""Runs a command and prints what it read from storage and how long it took.

usage: io_bytes.py [--cold [--prime 'PROGRAM ARG ...']] -- COMMAND [ARG ...]

Prints one line: "READ_BYTES RCHAR SECONDS": the bytes the command's process (all its threads)
made the storage read (read_bytes of /proc/PID/io), the bytes its read calls asked for (rchar)
and its wall time. The figures are taken from the finished process before it is reaped, so they
are the command's alone. With --cold the page cache is dropped first (root only); --prime then
runs a command (split as a shell splits words) that loads the program and its libraries again,
so that what is read is the command's data, not its code. Its output goes to /dev/null.
"""
import os
import shlex
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    cold = False
    prime = None
    if args and args[0] == "--cold":
        cold = True
        args = args[1:]
        if len(args) >= 2 and args[0] == "--prime":
            prime = shlex.split(args[1])
            args = args[2:]
    if not args or args[0] != "--" or len(args) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    command = args[1:]
    if cold:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as drop:
            drop.write("3\n")
        if prime:
            subprocess.run(prime, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Wait without reaping, so that its accounting can still be read.
    os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
    seconds = time.monotonic() - start
    fields = {}
    with open(f"/proc/{child.pid}/io") as io:
        for line in io:
            key, value = line.split(":")
            fields[key] = int(value)
    child.wait()
    print(fields["read_bytes"], fields["rchar"], f"{seconds:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
