#!/usr/bin/env python3
"""The helper's memory around a burst of tree reads, on a live desktop.

Starts the helper, reads its resident memory idle, writes REQUESTS requests
at once (snapshot and find of WINDOW in turn), reads every answer, then reads
its memory 12 s and 60 s later: a burst should leave it near idle.

  bench/burst_memory.py HELPER WINDOW [--requests 1000]
"""
import argparse
import json
import subprocess
import threading
import time

from proc_status import status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("helper")
    ap.add_argument("window")
    ap.add_argument("--requests", type=int, default=1000)
    a = ap.parse_args()
    proc = subprocess.Popen([a.helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    window = int(a.window)
    proc.stdin.write((json.dumps({"id": "w", "method": "snapshot", "params": {"window": window}}) + "\n").encode())
    proc.stdin.flush()
    proc.stdout.readline()
    time.sleep(12)
    idle = status(proc.pid, "VmRSS:")
    lines = []
    for i in range(a.requests):
        if i % 2:
            params = {"window": window, "role": "button"}
            method = "find"
        else:
            params = {"window": window}
            method = "snapshot"
        lines.append(json.dumps({"id": i, "method": method, "params": params}))
    burst = ("\n".join(lines) + "\n").encode()
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], status(proc.pid, "VmRSS:"))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    start = time.perf_counter()
    writer = threading.Thread(target=lambda: (proc.stdin.write(burst), proc.stdin.flush()))
    writer.start()
    errors = 0
    for _ in range(a.requests):
        answer = json.loads(proc.stdout.readline())
        errors += "error" in answer
    took = time.perf_counter() - start
    writer.join()
    done.set()
    sampler.join()
    time.sleep(12)
    after12 = status(proc.pid, "VmRSS:")
    time.sleep(48)
    after60 = status(proc.pid, "VmRSS:")
    proc.stdin.close()
    proc.wait()
    print(json.dumps({
        "requests": a.requests, "errors": errors, "s": round(took, 2),
        "idle MiB": round(idle / 1024, 1), "peak MiB": round(peak[0] / 1024, 1),
        "12 s after MiB": round(after12 / 1024, 1), "60 s after MiB": round(after60 / 1024, 1),
        "60 s after / idle": round(after60 / idle, 2),
    }))


if __name__ == "__main__":
    main()
