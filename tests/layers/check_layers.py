#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it may not use.

The rules are the "layer" rows of the table in HACKING.md's Layout section:
each names its folders (or files) under src/ and the layers it may include.
A file belongs to the row with the longest matching folder (files of a
folder's sub-folders belong to the folder unless a row names them), and may
include its own layer and the layers its row lists.

    check_layers.py [SOURCE_DIR]
"""
import fnmatch
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def read_table(hacking):
    """Rows of the Layout table that have a layer: (layer, patterns, allowed)."""
    text = hacking.read_text(encoding="utf-8")
    section = text.split("## Layout", 1)[1].split("\n## ", 1)[0]
    # The section's first table.
    all_lines = section.splitlines()
    start = next(i for i, l in enumerate(all_lines) if l.startswith("|"))
    lines = []
    for l in all_lines[start:]:
        if not l.startswith("|"):
            break
        lines.append(l)
    head = [h.lower() for h in cells(lines[0])]
    col = {name: head.index(name) for name in ("layer", "folder", "may include")}
    rows = []
    for line in lines[2:]:
        c = cells(line)
        layer = c[col["layer"]].strip("`")
        if not layer or layer == "—":
            continue
        patterns = re.findall(r"`src/([^`]*)`", c[col["folder"]])
        allowed = {a.strip().strip("`") for a in c[col["may include"]].split(",")}
        allowed.discard("—")
        allowed.discard("")
        rows.append((layer, [p.rstrip("/") for p in patterns], allowed))
    return rows


def layer_of(rel, rows):
    """The layer of a path relative to src/: a named file first, else the longest folder."""
    best, best_len = None, -1
    for layer, patterns, _ in rows:
        for p in patterns:
            if any(ch in p for ch in "*?") or p.endswith(SOURCES):
                if fnmatch.fnmatch(rel, p):
                    return layer
            elif rel.startswith(p + "/") and len(p) > best_len:
                best, best_len = layer, len(p)
    return best


def check(root):
    src = root / "src"
    rows = read_table(root / "HACKING.md")
    allowed = {layer: a for layer, _, a in rows}
    known = set(allowed)
    for layer, a in allowed.items():
        unknown = a - known
        if unknown:
            return [f"HACKING.md: layer {layer} may include unknown layers {sorted(unknown)}"]
    problems = []
    for f in sorted(src.rglob("*")):
        if f.suffix not in SOURCES:
            continue
        rel = f.relative_to(src).as_posix()
        mine = layer_of(rel, rows)
        if mine is None:
            problems.append(f"src/{rel}: in no layer of HACKING.md's table")
            continue
        for inc in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
            if not (src / inc).is_file():
                continue  # a header beside the file, or not ours
            theirs = layer_of(inc, rows)
            if theirs is None or theirs == mine or theirs in allowed[mine]:
                continue
            problems.append(f"src/{rel}: {mine} may not include {inc} ({theirs})")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} forbidden include(s); the rules are the Layout table in HACKING.md")
        return 1
    print("layers: every include is allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
