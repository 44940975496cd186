#!/usr/bin/env python3
"""The peer a user would write without boxql: zipfile + tomllib over one folder, printing the
rows of `select * where content.pages > 45` as tab-separated lines (path, then every leaf)."""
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


def main():
    folder = sys.argv[1]
    write = sys.stdout.write
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".qbox"):
            continue
        path = os.path.join(folder, name)
        try:
            with zipfile.ZipFile(path) as archive:
                doc = tomllib.loads(archive.read("quirebox.tabulet.toml").decode("utf-8"))
        except Exception as error:  # noqa: BLE001 - a skipped file, as boxql reports it
            print(f"skipped {name}: {error}", file=sys.stderr)
            continue
        pages = doc.get("content", {}).get("pages") if isinstance(doc.get("content"), dict) else None
        if isinstance(pages, (int, float)) and not isinstance(pages, bool) and pages > 45:
            cells = [name]
            leaves(doc, "", cells)
            write("\t".join(cells) + "\n")


main()
