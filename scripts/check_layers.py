#!/usr/bin/env python3
"""Checks every #include "..." of the product's sources against the table of layers.

Usage: check_layers.py ROOT [TABLE]. Reads TABLE (default ROOT/layers.txt), then every .c, .cpp and
.h file that git lists under ROOT outside tests/, and prints each include that runs against the
table: a file may include the headers of its own layer, of the layers its line names, and the
single headers its line names. Exit status 0 when every include is allowed, 1 otherwise.
"""
import pathlib
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".c", ".cpp", ".h"}


def read_table(path):
    """The layers in order: a list of (name, allowed layers, allowed headers); problems found."""
    layers, problems, seen = [], [], set()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        name, uses = words[0], words[1:]
        layer_uses, header_uses = set(), set()
        for use in uses:
            owner = use if use in seen else layer_of(use, layers)
            if owner is None or owner not in seen:
                problems.append(f"{path.name}:{number}: {name} names {use}, no earlier layer")
            elif use in seen:
                layer_uses.add(use)
            else:
                header_uses.add(use)
        layers.append((name, layer_uses, header_uses))
        seen.add(name)
    return layers, problems


def layer_of(path, layers):
    """The layer a path belongs to: the longest layer name that is the path or a folder of it."""
    best = None
    for name, _, _ in layers:
        if (path == name or path.startswith(name + "/")) and (best is None or len(name) > len(best)):
            best = name
    return best


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    table = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root / "layers.txt"
    layers, problems = read_table(table)
    rules = {name: (uses, headers) for name, uses, headers in layers}
    files = subprocess.run(["git", "-C", str(root), "ls-files"], check=True, capture_output=True,
                           text=True).stdout.split()
    checked = 0
    for name in files:
        path = pathlib.PurePosixPath(name)
        if path.suffix not in SOURCE_SUFFIXES or path.parts[0] == "tests":
            continue
        layer = layer_of(name, layers)
        if layer is None:
            problems.append(f"{name}: in no layer of {table.name}")
            continue
        uses, headers = rules[layer]
        text = (root / name).read_text(encoding="utf-8", errors="replace")
        for included in INCLUDE.findall(text):
            checked += 1
            if "/" not in included:
                continue  # a header beside the file (or generated for its folder)
            target = layer_of(included, layers)
            if target == layer or target in uses or included in headers:
                continue
            problems.append(f"{name}: includes {included} ({target or 'no layer'}), "
                            f"which layer {layer} may not use")
    for problem in problems:
        print(problem)
    print(f"layers: {checked} includes checked, {len(problems)} against {table.name}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
