#!/usr/bin/env python3
"""The helper's memory around a large clipboard write, on a live X11 desktop.

Starts the helper (the line protocol, or MCP with --mcp), writes MEGABYTES
of text to the clipboard in one request, has xclip paste it, then replaces
it with a short text. Prints the helper's resident memory idle, its peak
(VmHWM) through the write and through the paste, and once the short text
has replaced it, with the peak as a multiple of the text's size.

  bench/clipboard_memory.py HELPER [--mcp] [--megabytes 50]
"""
import argparse
import json
import subprocess
import time

from proc_status import status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("helper")
    ap.add_argument("--mcp", action="store_true")
    ap.add_argument("--megabytes", type=int, default=50)
    a = ap.parse_args()

    proc = subprocess.Popen([a.helper] + (["--mcp"] if a.mcp else []), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, bufsize=0)

    def call(n, method, params):
        if a.mcp:
            msg = {"jsonrpc": "2.0", "id": n, "method": "tools/call",
                   "params": {"name": method, "arguments": params}}
        else:
            msg = {"id": n, "method": method, "params": params}
        proc.stdin.write((json.dumps(msg) + "\n").encode())
        return json.loads(proc.stdout.readline())

    if a.mcp:
        proc.stdin.write((json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {
            "protocolVersion": "2025-06-18", "capabilities": {},
            "clientInfo": {"name": "bench", "version": "1"}}}) + "\n").encode())
        proc.stdout.readline()
    write = "clipboard_write" if a.mcp else "clipboardWrite"
    call(1, write, {"text": "warm"})
    time.sleep(1)
    idle = status(proc.pid, "VmRSS:")
    # Text as people paste it: words, lines (escaped in JSON) and some non-ASCII.
    unit = "The quick brown fox jumps over the lazy dog; Zoë’s café.\n"
    size = a.megabytes * 1_000_000
    text = (unit * (size // len(unit.encode()) + 1))
    text = text.encode()[:size].decode("utf-8", "ignore")
    t0 = time.perf_counter()
    answer = call(2, write, {"text": text})
    took = time.perf_counter() - t0
    write_peak = status(proc.pid, "VmHWM:")
    after_write = status(proc.pid, "VmRSS:")
    pasted = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=120).stdout
    paste_peak = status(proc.pid, "VmHWM:")
    call(3, write, {"text": "short"})
    time.sleep(12)  # the idle trim
    replaced = status(proc.pid, "VmRSS:")
    proc.stdin.close()
    proc.wait()
    text_kib = len(text.encode()) / 1024
    print(json.dumps({
        "protocol": "mcp" if a.mcp else "line", "text MiB": round(text_kib / 1024, 1),
        "answer": str(answer)[:80], "write s": round(took, 2), "pasted whole": pasted == text.encode(), "pasted bytes": len(pasted),
        "idle MiB": round(idle / 1024, 1), "peak through the write MiB": round(write_peak / 1024, 1),
        "after the write MiB": round(after_write / 1024, 1),
        "peak through the paste MiB": round(paste_peak / 1024, 1),
        "12 s after replaced MiB": round(replaced / 1024, 1),
        "peak / text": round((write_peak - idle) / text_kib, 2),
    }))


if __name__ == "__main__":
    main()
