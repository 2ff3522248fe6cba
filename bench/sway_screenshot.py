#!/usr/bin/env python3
# Screenshots in a wlroots session, side by side with the compositor's own
# capture tool in the same run: the whole 1920x1080 output to a 1280-wide
# JPEG through the protocol, and `grim` writing the same output (PPM, its
# cheapest format) to /dev/null. Usage: bench/sway_screenshot.py
# PATH-TO-deskhand, inside the session (scripts/sway-run DIR …).
import json, statistics, subprocess, sys, time

helper = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
factory = subprocess.Popen(["gtk3-widget-factory"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
n = 0


def call(method, params=None):
    global n
    n += 1
    helper.stdin.write(json.dumps({"id": n, "method": method, "params": params or {}}) + "\n")
    helper.stdin.flush()
    return json.loads(helper.stdout.readline())


try:
    time.sleep(2)  # the application's first frame
    call("screenshot")  # the connection to the compositor, once
    ours, grim = [], []
    for _ in range(30):
        t = time.perf_counter()
        answer = call("screenshot")
        ours.append((time.perf_counter() - t) * 1000)
        if "result" not in answer:
            sys.exit("screenshot failed: " + json.dumps(answer))
        t = time.perf_counter()
        subprocess.run(["grim", "-t", "ppm", "/dev/null"], check=True)
        grim.append((time.perf_counter() - t) * 1000)
    p90 = lambda xs: sorted(xs)[int(len(xs) * 0.9)]
    print("screenshot 1920x1080 -> 1280 JPEG + base64: median %.1f ms (p90 %.1f); grim -t ppm alone: median %.1f ms "
          "(p90 %.1f): %.1fx" % (statistics.median(ours), p90(ours), statistics.median(grim), p90(grim),
                                  statistics.median(grim) / statistics.median(ours)))
finally:
    factory.terminate()
    helper.stdin.close()
    helper.wait()
