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


def row_of(folder, name):
    """The row of one container as a tab-separated line, or None; and its skip notice, or None."""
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


def candidates(folder):
    return [n for n in sorted(os.listdir(folder)) if n.lower().endswith(".qbox")]


def print_row(line, skipped):
    """Writes what row_of gave: the row on standard output, the skip notice on standard error."""
    if line:
        sys.stdout.write(line)
    if skipped:
        print(skipped, file=sys.stderr)


def main():
    folder = sys.argv[1]
    for name in candidates(folder):
        print_row(*row_of(folder, name))


if __name__ == "__main__":
    main()
