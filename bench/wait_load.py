#!/usr/bin/env python3
"""Quick calls behind many pending waits, on a live X11 desktop.

Starts the helper (the line protocol, or MCP with --mcp), puts WAITS waits
under way that never come true (half on a window title, half on an element
of WINDOW), then times PINGS quick calls (`hello`, or MCP `ping`) spread over
a few seconds, optionally while the desktop keeps changing (--churn moves
WINDOW to and fro with xdotool, which wakes every window wait). Prints the
quick calls' median, 99th percentile and max, the helper's and the X
server's use of the processor meanwhile, the helper's threads and memory, and
the X server's sockets (a count of its clients) before the helper, with the
helper idle, and with the waits pending. DESKHAND_XVFB_PID names the X server
of DISPLAY (desktop-up lists it in its pids file).

  bench/wait_load.py HELPER WINDOW [--mcp] [--waits 1000] [--pings 200] [--every S] [--churn]

With HELPER `cat` and --waits 0, the same round trips through a process that
only echoes: the floor this machine's scheduling and pipes set at that
moment.
"""
import argparse
import json
import os
import statistics
import select
import subprocess
import threading
import time


def x_server_pid():
    # desktop-up runs one Xvfb per desktop: the caller names the one of DISPLAY.
    return int(os.environ["DESKHAND_XVFB_PID"])


def x_clients(pid):
    """The X server's sockets: its listening ones and one per client."""
    n = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"):
                n += 1
        except OSError:
            pass
    return n


def cpu_seconds(pid):
    """User and system time of a process so far."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return -1


class Helper:
    """The helper's pipes, read on the calling thread: a reader thread of
    Python's own would add its hand-over of the interpreter lock to every
    time measured."""

    def __init__(self, path, mcp):
        args = [path] + (["--mcp"] if mcp else [])
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.out = self.proc.stdout
        self.arrived = {}

    def send(self, obj):
        self.proc.stdin.write((json.dumps(obj) + "\n").encode())

    def wait_for_id(self, key):
        """The time the answer to `key` was read, and the answer."""
        while key not in self.arrived:
            line = self.out.readline()
            if not line:
                return None
            msg = json.loads(line)
            self.arrived[msg.get("id")] = (time.perf_counter(), msg)
        return self.arrived[key]

    def answered(self):
        """Reads what has already come, without waiting."""
        while select.select([self.out], [], [], 0)[0]:
            line = self.out.readline()
            if not line:
                return
            msg = json.loads(line)
            self.arrived[msg.get("id")] = (time.perf_counter(), msg)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("helper")
    ap.add_argument("window")
    ap.add_argument("--mcp", action="store_true")
    ap.add_argument("--waits", type=int, default=1000)
    ap.add_argument("--pings", type=int, default=200)
    ap.add_argument("--every", type=float, default=0.05)
    ap.add_argument("--churn", action="store_true")
    a = ap.parse_args()

    xpid = x_server_pid()
    before = x_clients(xpid)
    h = Helper(a.helper, a.mcp)
    if a.mcp:
        h.send({"jsonrpc": "2.0", "id": "init", "method": "initialize",
                "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                           "clientInfo": {"name": "bench", "version": "1"}}})
        h.wait_for_id("init")
        h.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    # One call of each kind first, so that the watches are open before counting.
    quick = (lambda i: {"jsonrpc": "2.0", "id": i, "method": "ping"}) if a.mcp else \
            (lambda i: {"id": i, "method": "hello"})
    h.send(quick("warm"))
    h.wait_for_id("warm")
    time.sleep(0.5)
    idle = x_clients(xpid)

    def wait_call(i):
        if i % 2 == 0:
            args = {"until": "window", "title": "no window has this title %d" % i, "timeout": 60}
        else:
            args = {"until": "element", "window": a.window, "name": "no element has this name %d" % i,
                    "timeout": 60}
        if a.mcp:
            return {"jsonrpc": "2.0", "id": "w%d" % i, "method": "tools/call",
                    "params": {"name": "wait_for", "arguments": args}}
        if "window" in args and args["until"] == "element":
            args["window"] = int(a.window)
        return {"id": "w%d" % i, "method": "waitFor", "params": args}

    for i in range(a.waits):
        h.send(wait_call(i))
    time.sleep(2)
    h.answered()
    refused = [k for k in h.arrived if isinstance(k, str) and k.startswith("w") and k != "warm"]

    churn = None
    stop = threading.Event()
    if a.churn:
        def move():
            x = 0
            while not stop.is_set():
                subprocess.run(["xdotool", "windowmove", a.window, str(100 + x % 200), "100"],
                               capture_output=True)
                x += 37
                time.sleep(0.02)
        churn = threading.Thread(target=move, daemon=True)
        churn.start()

    cpu0 = (cpu_seconds(h.proc.pid), cpu_seconds(xpid), time.perf_counter())
    times = []
    during = []
    threads = []
    for i in range(a.pings):
        t0 = time.perf_counter()
        h.send(quick(i))
        got = h.wait_for_id(i)
        if got is None:
            print("ping %d: no answer" % i)
            continue
        times.append((got[0] - t0) * 1000)
        if i % 20 == 0:
            during.append(x_clients(xpid))
            threads.append(status(h.proc.pid, "Threads:"))
        time.sleep(a.every)
    cpu1 = (cpu_seconds(h.proc.pid), cpu_seconds(xpid), time.perf_counter())
    span = cpu1[2] - cpu0[2]
    stop.set()
    if churn:
        churn.join()
    rss = status(h.proc.pid, "VmRSS:")
    answered_early = len(refused)
    h.proc.stdin.close()
    h.proc.terminate()
    h.proc.wait()
    times.sort()
    print(json.dumps({
        "protocol": "mcp" if a.mcp else "line", "waits": a.waits, "churn": a.churn,
        "waits answered before the pings": answered_early,
        "x clients before": before, "x clients idle": idle, "x clients during": [min(during), max(during)],
        "helper cpu %": round(100 * (cpu1[0] - cpu0[0]) / span, 1),
        "x server cpu %": round(100 * (cpu1[1] - cpu0[1]) / span, 1),
        "helper threads during": [min(threads), max(threads)], "rss KiB": rss,
        "pings": len(times), "median ms": round(statistics.median(times), 3),
        "p99 ms": round(times[int(len(times) * 0.99) - 1], 3), "max ms": round(times[-1], 3),
    }))


if __name__ == "__main__":
    main()
