#!/usr/bin/env python3
"""The peer of engine_peer.py for a folder of mostly other files: the candidates found with
os.scandir, which takes each entry's type from the listing, so only regular files named as
containers are opened; the same zipfile + tomllib reading and the same rows, in folder order."""
import os
import sys

from engine_peer import print_row, row_of


def candidates(folder):
    with os.scandir(folder) as entries:
        names = [e.name for e in entries if e.name.lower().endswith(".qbox") and e.is_file()]
    return sorted(names)


def main():
    folder = sys.argv[1]
    for name in candidates(folder):
        print_row(*row_of(folder, name))


if __name__ == "__main__":
    main()
