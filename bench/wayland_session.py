#!/usr/bin/env python3
# The helper in a Wayland session, beside the compositor's own tools in the
# same run: a screenshot of the whole 1920x1080 output to a 1280-wide JPEG
# (against `grim -t ppm` on sway, KWin's screenshot call alone on KWin), a
# foreground click beyond its fixed pauses, `windows` with 20 windows open,
# and 1,000 characters typed into a GTK entry (on KWin, whose fake input
# types only its layout's keys, ASCII; on GNOME, until the helper takes
# screenshots there, without them). Usage, inside the session
# (scripts/sway-run DIR …): bench/wayland_session.py PATH-TO-deskhand
import json, os, statistics, subprocess, sys, time

helper = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
n = 0
kwin = "KDE" in os.environ.get("XDG_CURRENT_DESKTOP", "")
gnome = "GNOME" in os.environ.get("XDG_CURRENT_DESKTOP", "")


def call(method, params=None):
    global n
    n += 1
    helper.stdin.write(json.dumps({"id": n, "method": method, "params": params or {}}) + "\n")
    helper.stdin.flush()
    answer = json.loads(helper.stdout.readline())
    if "result" not in answer:
        raise RuntimeError(method + ": " + json.dumps(answer))
    return answer["result"]


def timed(f):
    t = time.perf_counter()
    f()
    return (time.perf_counter() - t) * 1000


def median(xs):
    return statistics.median(xs)


def p90(xs):
    return sorted(xs)[int(len(xs) * 0.9)]


def window_of(pid):
    for _ in range(100):
        for w in call("windows"):
            if w["pid"] == pid:
                return w
        time.sleep(0.1)
    raise RuntimeError("no window of %d" % pid)


kept = None


def kwin_capture():
    # KWin's screenshot service alone: its answer to the D-Bus call and its
    # write of the raw pixels into a file in memory kept from one picture to
    # the next, as the helper has them written.
    global kept
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if kept is None:
        kept = os.memfd_create("bench-screenshot", os.MFD_CLOEXEC)
    os.lseek(kept, 0, os.SEEK_SET)
    fds = Gio.UnixFDList.new()
    fds.append(kept)
    options = {"native-resolution": GLib.Variant("b", True)}
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen",
        GLib.Variant("(sa{sv}h)", ("Virtual-0", options, 0)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE,
        5000, fds, None)
    del fds
    results = reply.unpack()[0]
    size = results["stride"] * results["height"]
    # The offset KWin shares with this process moves when its write ends.
    while os.lseek(kept, 0, os.SEEK_CUR) < size:
        time.sleep(0.0001)
    return size


def screenshots():
    if gnome:
        # Mutter's screencast opens with the first picture and closes after
        # five idle seconds: the first after a pause, and those that follow.
        time.sleep(6)
        cold = timed(lambda: call("screenshot"))
        ours = [timed(lambda: call("screenshot")) for _ in range(30)]
        print("screenshot 1920x1080 -> 1280 JPEG + base64: median %.1f ms (p90 %.1f); the first after 6 s idle "
              "(the screencast opened): %.1f ms" % (median(ours), p90(ours), cold))
        return
    call("screenshot")  # the connection to the compositor, once
    ours, theirs = [], []
    for _ in range(30):
        ours.append(timed(lambda: call("screenshot")))
        if kwin:
            theirs.append(timed(kwin_capture))
        else:
            theirs.append(timed(lambda: subprocess.run(["grim", "-t", "ppm", "/dev/null"], check=True)))
    tool = "KWin's CaptureScreen alone (its answer and the raw pixels written)" if kwin else "grim -t ppm alone"
    print("screenshot 1920x1080 -> 1280 JPEG + base64: median %.1f ms (p90 %.1f); %s: median %.1f ms (p90 %.1f): "
          "%.1fx" % (median(ours), p90(ours), tool, median(theirs), p90(theirs), median(theirs) / median(ours)))


def clicks():
    info = subprocess.Popen(["zenity", "--info", "--title=dh-bench-click", "--text=click"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        f = window_of(info.pid)["frame"]
        time.sleep(1)
        # The request's fixed pauses: after the move 30 ms, the button held
        # 25 ms, after the click 40 ms. On the dialog's text, which a click
        # leaves as it is.
        pauses = 95
        ours = []
        for i in range(12):
            time.sleep(0.5)  # apart by more than any toolkit's double-click time
            params = {"foreground": True, "event": {"type": "click", "x": f["x"] + 20 + (i % 2) * 4,
                                                     "y": f["y"] + f["h"] // 2}}
            t = timed(lambda: call("input", params))
            if i >= 2:
                ours.append(t - pauses)
        print("foreground click, cost beyond its 95 ms of fixed pauses: median %.2f ms (p90 %.2f)" %
              (median(ours), p90(ours)))
    finally:
        info.terminate()


def window_list():
    dialogs = [subprocess.Popen(["zenity", "--info", "--title=dh-bench-%d" % i, "--text=%d" % i],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(20)]
    try:
        for _ in range(200):
            if len(call("windows")) >= 20:
                break
            time.sleep(0.1)
        time.sleep(3)  # the dialogs settle
        count = len(call("windows"))
        t = []
        for _ in range(100):
            time.sleep(0.03)  # apart by more than the helper keeps a window list
            t.append(timed(lambda: call("windows")))
        print("windows with %d windows open: median %.2f ms (p90 %.2f)" % (count, median(t), p90(t)))
    finally:
        for d in dialogs:
            d.terminate()


def thousand_characters():
    phrase = "Hello world, it is 42 degrees; #tags & (parens)! " if kwin else \
        "Hello wörld, ça va? 日本語のテキスト 😀 naïve café #42; "
    text = ""
    while len(text) < 1000:
        text += phrase
    return text[:1000]


def typing():
    text = thousand_characters()
    time.sleep(3)
    entry = subprocess.Popen(["zenity", "--entry", "--title=dh-bench-type", "--width=800"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    w = window_of(entry.pid)
    time.sleep(1)
    t = timed(lambda: call("input", {"foreground": True, "window": w["id"], "event": {"type": "text", "text": text}}))
    call("input", {"foreground": True, "window": w["id"], "event": {"type": "key", "key": "enter"}})
    got = entry.communicate(timeout=20)[0]
    kind = "ASCII" if kwin else "ASCII, accents, CJK, emoji"
    print("typing 1,000 characters (%s) into a GTK entry: %.0f ms, %s" %
          (kind, t, "every character exact" if got == text + "\n" else "WRONG TEXT ARRIVED"))


try:
    call("requestPermissions")
    factory = subprocess.Popen(["gtk3-widget-factory"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)  # the application's first frame
    screenshots()
    factory.terminate()
    clicks()
    window_list()
    typing()
finally:
    helper.stdin.close()
    helper.wait()
