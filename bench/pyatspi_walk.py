"""The usual way to read a window's accessibility tree from a script, for
comparison: pyatspi, node by node (role, name, description, extents, action
names, children). Prints the walk's milliseconds, one line per run.

    python3 pyatspi_walk.py PID RUNS
"""
import sys
import time

import pyatspi


def walk(node, counter):
    counter[0] += 1
    node.getRoleName()
    _ = node.name, node.description
    try:
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        for i in range(action.nActions):
            action.getName(i)
    except NotImplementedError:
        pass
    for child in node:
        if child is not None:
            walk(child, counter)


def main():
    pid, runs = int(sys.argv[1]), int(sys.argv[2])
    desktop = pyatspi.Registry.getDesktop(0)
    app = next(a for a in desktop if a is not None and a.get_process_id() == pid)
    window = app[0]
    for _ in range(runs):
        counter = [0]
        start = time.perf_counter()
        walk(window, counter)
        print("%.2f %d" % ((time.perf_counter() - start) * 1000, counter[0]), flush=True)


main()
