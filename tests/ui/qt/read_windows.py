#!/usr/bin/python3
"""Reads the windows of one running process the way a screen reader does, through AT-SPI.

Usage: read_windows.py PID

Prints one line per top-level window of that process, "window<TAB>ROLE<TAB>NAME", followed by
one line per label ("label<TAB>TEXT") and push button ("button<TAB>TEXT") inside it. Exits 1
when the process has not (yet) shown itself on the accessibility bus.
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Deeper than any message box; keeps a broken tree from running on.
MAX_DEPTH = 12


def controls(node, depth=0):
    """Yields (kind, text) for the labels and push buttons under node."""
    if depth > MAX_DEPTH:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        role = child.get_role()
        if role == Atspi.Role.LABEL and child.get_name():
            yield "label", child.get_name()
        elif role == Atspi.Role.PUSH_BUTTON:
            yield "button", child.get_name()
        yield from controls(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    found = False
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or application.get_process_id() != pid:
            continue
        found = True
        for j in range(application.get_child_count()):
            window = application.get_child_at_index(j)
            print(f"window\t{window.get_role_name()}\t{window.get_name()}")
            for kind, text in controls(window):
                print(f"{kind}\t{text}")
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
