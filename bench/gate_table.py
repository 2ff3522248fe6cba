#!/usr/bin/env python3
"""The table of scripts/bench --against: each figure's median over its turns,
the build named (REV) beside the working tree (HEAD), their ratio, and a mark on
each figure more than the tolerance worse than REV's.

    gate_table.py RESULTS_DIR REV_LABEL TOLERANCE_PERCENT

RESULTS_DIR holds, per turn, Google Benchmark's JSON output
(SIDE-ROUND-core.json, SIDE-ROUND-image.json) and desktop_bench's figures
(SIDE-ROUND-desktop.tsv: name, value, unit, and "lower" or "higher" when
that is better, "info" for a figure that is not a speed, such as a count),
SIDE being "rev" or "head", and loadavg (one /proc/loadavg line a turn).
Exits 1 when a figure is marked, 0 otherwise.
"""
import json
import re
import statistics
import sys
from pathlib import Path

# Google Benchmark's time units, in nanoseconds.
UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def benchmark_figures(path, kind, figures):
    """Adds each benchmark's real time per iteration (ns) of one run."""
    try:
        runs = json.loads(path.read_text()).get("benchmarks", [])
    except (OSError, ValueError):
        return
    for run in runs:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        # How long it ran is not which benchmark it is.
        name = re.sub(r"/min_time:[0-9.]+", "", run.get("run_name", run["name"]))
        key = (kind, name)
        figures.setdefault(key, {"unit": "time", "better": "lower", "values": []})
        figures[key]["values"].append(run["real_time"] * UNITS.get(run.get("time_unit", "ns"), 1.0))


def desktop_figures(path, figures):
    try:
        lines = path.read_text().splitlines()
    except OSError:
        return
    for line in lines:
        fields = line.split("\t")
        if len(fields) != 4:
            continue
        name, value, unit, better = fields
        key = ("desktop", name)
        figures.setdefault(key, {"unit": unit, "better": better, "values": []})
        figures[key]["values"].append(float(value))


def shown(value, unit):
    if unit == "time":
        for name, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
            if value >= scale:
                return f"{value / scale:.3g} {name}" if value / scale < 100 else f"{value / scale:.0f} {name}"
        return f"{value:.3g} ns"
    return f"{value:.3g} {unit}" if value < 100 else f"{value:.0f} {unit}"


def side(results, prefix):
    figures = {}
    for path in sorted(results.glob(f"{prefix}-*-core.json")):
        benchmark_figures(path, "core", figures)
    for path in sorted(results.glob(f"{prefix}-*-image.json")):
        benchmark_figures(path, "image", figures)
    for path in sorted(results.glob(f"{prefix}-*-desktop.tsv")):
        desktop_figures(path, figures)
    return figures


def main():
    results, label, tolerance = Path(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    rev, head = side(results, "rev"), side(results, "head")
    rows, marked, spreads = [], 0, []
    for key in sorted(set(rev) & set(head), key=lambda k: (["core", "image", "desktop"].index(k[0]), k[1])):
        a, b = rev[key], head[key]
        ma, mb = statistics.median(a["values"]), statistics.median(b["values"])
        ratio = mb / ma if ma > 0 else float("inf")
        if b["better"] == "lower":
            worse = ratio > 1 + tolerance / 100
        elif b["better"] == "higher":
            worse = ratio < 1 - tolerance / 100
        else:  # what the figures beside it are of (a count), never a mark
            worse = False
        marked += worse
        if worse:
            spreads.append(f"{key[0]}: {key[1]}: {label} " + ", ".join(shown(v, a["unit"]) for v in a["values"]) +
                           "; HEAD " + ", ".join(shown(v, b["unit"]) for v in b["values"]))
        mark = f"**WORSE** ({(ratio - 1) * 100:+.0f} %)" if worse else ""
        better = {"lower": "", "higher": " (higher is better)"}.get(b["better"], " (not a speed: for reading the rest)")
        rows.append(f"| {key[0]}: {key[1]}{better} | {shown(ma, a['unit'])} | {shown(mb, b['unit'])} | "
                    f"{ratio:.2f} | {mark} |")
    print(f"| benchmark | {label} median | HEAD median | HEAD/{label} | more than {tolerance:g} % worse |")
    print("|---|---|---|---|---|")
    print("\n".join(rows))
    turns = {p: len(list(results.glob(f"{p}-*-desktop.tsv"))) or len(list(results.glob(f"{p}-*-core.json")))
             for p in ("rev", "head")}
    print(f"\nMedians over {turns['rev']} turns of {label} and {turns['head']} of HEAD, taken in turns.")
    for name, only in ((label, set(rev) - set(head)), ("HEAD", set(head) - set(rev))):
        if only:
            print(f"Only {name} has (not compared): " + "; ".join(f"{k[0]}: {k[1]}" for k in sorted(only)))
    if spreads:
        print("Every value of the marked figures, turn by turn (a noisy one spreads across the other's):")
        print("\n".join("- " + line for line in spreads))
    try:
        loads = [float(line.split()[0]) for line in (results / "loadavg").read_text().splitlines() if line]
        if loads:
            print(f"Load average (1 min) at the turns: {min(loads):.2f}–{max(loads):.2f}, "
                  f"median {statistics.median(loads):.2f}.")
    except OSError:
        pass
    print(f"{marked} figure(s) more than {tolerance:g} % worse than {label}." if marked
          else f"No figure more than {tolerance:g} % worse than {label}.")
    return 1 if marked else 0


if __name__ == "__main__":
    sys.exit(main())
