#!/usr/bin/env python3
"""The peer of engine_peer.py that a user would write to use every core: the same zipfile +
tomllib reading and the same rows, the containers shared out over multiprocessing.Pool of all
processors, the rows printed in folder order."""

import multiprocessing
import os
import sys

from engine_peer import candidates, print_row, row_of


def row_of_job(job):
    return row_of(*job)


def main():
    folder = sys.argv[1]
    names = candidates(folder)
    with multiprocessing.Pool(os.cpu_count()) as pool:
        for line, skipped in pool.imap(row_of_job, [(folder, n) for n in names], chunksize=64):
            print_row(line, skipped)


if __name__ == "__main__":
    main()
