#!/usr/bin/env python3
"""The peer of engine_peer.py that a user would write to use every core: the same zipfile +
tomllib reading and the same rows, the containers shared out over multiprocessing.Pool of all
processors, the rows printed in folder order."""
import multiprocessing
import os
import sys
import tomllib
import zipfile


def leaves(table, prefix, out):
    for key, value in table.items():
        name = f"{prefix}.{key}" if prefix else key
        if isinstance(value, dict) and value:
            leaves(value, name, out)
        else:
            out.append(str(value))


def row_of(job):
    folder, name = job
    try:
        with zipfile.ZipFile(os.path.join(folder, name)) as archive:
            doc = tomllib.loads(archive.read("quirebox.tabulet.toml").decode("utf-8"))
    except Exception as error:  # noqa: BLE001 - a skipped file, as boxql reports it
        return None, f"skipped {name}: {error}"
    content = doc.get("content")
    pages = content.get("pages") if isinstance(content, dict) else None
    if isinstance(pages, (int, float)) and not isinstance(pages, bool) and pages > 45:
        cells = [name]
        leaves(doc, "", cells)
        return "\t".join(cells) + "\n", None
    return None, None


def main():
    folder = sys.argv[1]
    names = [n for n in sorted(os.listdir(folder)) if n.lower().endswith(".qbox")]
    write = sys.stdout.write
    with multiprocessing.Pool(os.cpu_count()) as pool:
        for line, skipped in pool.imap(row_of, [(folder, n) for n in names], chunksize=64):
            if line:
                write(line)
            if skipped:
                print(skipped, file=sys.stderr)


if __name__ == "__main__":
    main()
