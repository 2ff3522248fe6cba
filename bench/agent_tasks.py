#!/usr/bin/env python3
"""Scripted agent tasks on the virtual desktop, no model in the loop.

Each task is a fixed policy of calls that a scripted agent makes, run three
ways side by side:
  (a) MCP with the extensions: wait_for, find, snapshots with states and
      names by layout, element_action and input tools that answer what they
      changed, window_action;
  (b) the line protocol's seed methods only: windows and axTree polled until
      what is wanted shows, axAction and input, the tree read again to see
      that an action took;
  (c) a pyatspi + synthesized-input script as desktop agents write them:
      pyatspi finds the widgets, the pointer and keyboard are driven by
      xdotool (XTest, as pyautogui's X11 backend does, with pyautogui's 0.1 s
      pause after each input call), and loops poll every 0.5 s.
A task may leave a way out (no policy written for it; its rows show "–").
Whether a task succeeded is read from the application itself, never from the
helper: what zenity prints, a widget's state read over AT-SPI by this script,
the file Writer saved, the form Firefox posted, a process that ended.

Usage (release build, the virtual desktop's environment from
scripts/desktop-up, the system's python3 for pyatspi):
  bench/agent_tasks.py PATH-TO-deskhand [--runs N] [TASK-NAME-PART...]
Prints a Markdown table: success over the runs, median calls, median wall
time (from the application's start to the policy's end) and median
characters read (the text the tools or methods answered, which a model
would read) per task and way, and the suite's sums against (a).
"""
import http.server
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
PAUSE = 0.1  # pyautogui.PAUSE, its default wait after every call
POLL = 0.5   # the baseline's polling interval
SEED_POLL = 0.25  # the seed-only agent's polling interval
TRACE = bool(os.environ.get('AGENT_TASKS_TRACE'))  # each MCP call's time, on stderr


class TaskFailed(Exception):
    pass


# ---------------------------------------------------------------- clients

class Mcp:
    """An MCP client over the helper's standard streams."""

    def __init__(self, exe):
        self.proc = subprocess.Popen([exe, '--mcp'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.n = 0
        self.calls = 0
        self.chars = 0  # the text the tools answered, which a model would read
        self.rpc('initialize', {'protocolVersion': '2025-06-18', 'capabilities': {},
                                'clientInfo': {'name': 'agent-tasks', 'version': '1'}})
        self.proc.stdin.write(json.dumps({'jsonrpc': '2.0', 'method': 'notifications/initialized'}) + '\n')
        self.proc.stdin.flush()

    def rpc(self, method, params):
        self.n += 1
        self.proc.stdin.write(json.dumps({'jsonrpc': '2.0', 'id': self.n, 'method': method, 'params': params}) + '\n')
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise TaskFailed('the MCP server ended')
            answer = json.loads(line)
            if answer.get('id') == self.n:
                return answer

    def tool(self, name, /, **args):
        """The tool's text, or TaskFailed with it when the tool failed."""
        self.calls += 1
        began = time.monotonic()
        r = self.rpc('tools/call', {'name': name, 'arguments': args})
        if TRACE:
            print(f'  {name} {time.monotonic() - began:.3f} s', file=sys.stderr)
        if 'error' in r:
            raise TaskFailed(f'{name}: {r["error"]}')
        text = '\n'.join(c.get('text', '') for c in r['result']['content'] if c.get('type') == 'text')
        self.chars += len(text)
        if r['result'].get('isError'):
            raise TaskFailed(f'{name}: {text}')
        return text

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class Line:
    """The line protocol, seed methods only."""

    def __init__(self, exe):
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.n = 0
        self.calls = 0
        self.chars = 0  # the answers' lines, which a model would read

    def call(self, method, params=None):
        self.calls += 1
        self.n += 1
        began = time.monotonic()
        self.proc.stdin.write(json.dumps({'id': self.n, 'method': method, 'params': params or {}}) + '\n')
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        self.chars += len(line.rstrip('\n'))
        answer = json.loads(line)
        if TRACE:
            print(f'  {method} {time.monotonic() - began:.3f} s', file=sys.stderr)
        if 'error' in answer:
            raise TaskFailed(f'{method}: {answer["error"]}')
        return answer['result']

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class Script:
    """The baseline's counter: one call per AT-SPI query or input command."""

    def __init__(self):
        self.calls = 0
        self.chars = None  # what a script reads is objects, not text


# ------------------------------------------------------- shared helpers

def deadline(seconds):
    return time.monotonic() + seconds


def node_line(text, role, name=None):
    """The first line of a snapshot text with this role and name ('' for
    none): its ref and the centre of its frame."""
    for line in text.splitlines():
        m = re.match(r'^[\s~+-]*(e\d+) (\S+)(?: ("(?:[^"\\]|\\.)*"))?', line)
        if not m or m.group(2) != role:
            continue
        got = json.loads(m.group(3)) if m.group(3) else ''
        if name is not None and got != name:
            continue
        f = re.search(r' @(-?[\d.]+),(-?[\d.]+) ([\d.]+)x([\d.]+)', line)
        at = (float(f.group(1)) + float(f.group(3)) / 2, float(f.group(2)) + float(f.group(4)) / 2) if f else None
        return m.group(1), at
    raise TaskFailed(f'no {role} {name!r} in:\n{text[:2000]}')


def ref_line(text, role, name=None):
    return node_line(text, role, name)[0]


def window_id(text):
    m = re.search(r'window (\d+)', text)
    if not m:
        raise TaskFailed(f'no window in {text!r}')
    return m.group(1)


def expect(text, pattern):
    if not re.search(pattern, text, re.M):
        raise TaskFailed(f'{pattern!r} not in {text!r}')


# seed-only agent

def seed_window(h, match, seconds=60):
    end = deadline(seconds)
    while time.monotonic() < end:
        for w in h.call('windows'):
            if match(w):
                return w
        time.sleep(SEED_POLL)
    raise TaskFailed('no window')


def seed_nodes(h, wid, ready, seconds=60):
    """The window's tree once it shows what the policy needs."""
    end = deadline(seconds)
    while time.monotonic() < end:
        try:
            nodes = h.call('axTree', {'window': wid})['nodes']
            if ready(nodes):
                return nodes
        except TaskFailed:
            pass
        time.sleep(SEED_POLL)
    raise TaskFailed('the tree never showed what was needed')


def seed_until_gone(h, wid, seconds=20):
    end = deadline(seconds)
    while time.monotonic() < end:
        if not any(w['id'] == wid for w in h.call('windows')):
            return
        time.sleep(SEED_POLL)
    raise TaskFailed('the window stayed')


def first(nodes, pred):
    for n in nodes:
        if pred(n):
            return n
    raise TaskFailed('no such node')


def centre(frame):
    return frame['x'] + frame['w'] / 2, frame['y'] + frame['h'] / 2


def field_beside(nodes, label_name):
    """The text field on a label's row, right of it: what an agent reading
    the seed's tree does, since the form links no label to its field."""
    label = first(nodes, lambda n: n['role'] == 'statictext' and n.get('name') == label_name and 'frame' in n)
    ly = label['frame']['y'] + label['frame']['h'] / 2
    fields = [n for n in nodes if n['role'] == 'textfield' and 'frame' in n
              and abs(n['frame']['y'] + n['frame']['h'] / 2 - ly) < n['frame']['h'] / 2
              and n['frame']['x'] >= label['frame']['x']]
    if not fields:
        raise TaskFailed(f'no field beside {label_name}')
    return min(fields, key=lambda n: n['frame']['x'])


# baseline (pyatspi + xdotool)

def xdo(s, *args):
    s.calls += 1
    subprocess.run(['xdotool', *args], check=True)
    time.sleep(PAUSE)


def click_at(s, x, y):
    xdo(s, 'mousemove', str(int(x)), str(int(y)), 'click', '1')


def type_text(s, text):
    xdo(s, 'type', '--delay', '12', text)


def poll(s, look, seconds, what):
    """What look() finds, asked every POLL seconds until it finds something
    (a bridge that fails a query meanwhile is asked again)."""
    end = deadline(seconds)
    while time.monotonic() < end:
        s.calls += 1
        try:
            found = look()
            if found is not None:
                return found
        except Exception:
            pass
        time.sleep(POLL)
    raise TaskFailed(f'no {what}')


def atspi_app(s, pid=None, name=None, seconds=60):
    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.childCount > 0 and (
                    (pid is not None and app.get_process_id() == pid) or (name is not None and name in (app.name or ''))):
                return app
    return poll(s, look, seconds, 'application on the accessibility bus')


def atspi_find(s, root, pred, seconds=30):
    """The first showing descendant that matches, looked for until it shows."""
    return poll(s, lambda: pyatspi.findDescendant(root, lambda o: o is not None and showing(o) and pred(o)),
                seconds, 'such widget')


def atspi_top(s, app, pred, seconds=30):
    """The application's top-level window that matches, once it does."""
    return poll(s, lambda: next((o for o in app if o is not None and pred(o)), None), seconds, 'such window')


def atspi_all(s, root, pred):
    s.calls += 1
    return pyatspi.findAllDescendants(root, lambda o: o is not None and showing(o) and pred(o))


def showing(o):
    try:
        return o.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def extents(o):
    e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def click_widget(s, o, seconds=10):
    """A click on the widget's middle, once it has a place on the screen
    (a page's objects may show before they are laid out)."""
    def placed():
        x, y, w, h = extents(o)
        return (x + w / 2, y + h / 2) if w > 0 and h > 0 and x >= 0 and y >= 0 else None
    click_at(s, *poll(s, placed, seconds, 'place on the screen for the widget'))


def wait_exit(s, proc_or_name, seconds=20):
    def ended():
        if isinstance(proc_or_name, str):
            return True if not running(proc_or_name) else None
        return True if proc_or_name.poll() is not None else None
    poll(s, ended, seconds, 'end of the application')


def checked(o):
    return o.getState().contains(pyatspi.STATE_CHECKED)


def start(argv, **kw):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdout=kw.pop('stdout', subprocess.DEVNULL), start_new_session=True, text=True, **kw)


def stop(proc):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait(timeout=10)


def on_this_desktop(pid):
    """Whether the process runs on this run's desktop (its DISPLAY is ours):
    what the tasks end is never another session's, nor the person's own."""
    display = os.environ.get('DISPLAY', '')
    try:
        with open(f'/proc/{pid}/environ', 'rb') as f:
            return display != '' and ('DISPLAY=' + display).encode() in f.read().split(b'\0')
    except OSError:
        return False


def running(name):
    """The processes on this desktop whose program is called so (the kernel
    keeps 15 bytes of the name, which pgrep -x would never match for a
    longer one)."""
    pids = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state …": an ended child not yet reaped is no program running.
        comm, state = stat[stat.find('(') + 1:stat.rfind(')')], stat[stat.rfind(')') + 2:][:1]
        if comm == name[:15] and state != 'Z' and on_this_desktop(entry):
            pids.append(int(entry))
    return pids


def kill_named(name):
    for pid in running(name):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    end = deadline(10)
    while time.monotonic() < end and running(name):
        time.sleep(0.1)


# ------------------------------------------------------------------ tasks

class ZenityForm:
    """Fill zenity's form (two fields no label is linked to, each listed
    before its label) and submit it; zenity prints what it was given."""
    name = 'zenity form'
    title = 'dh-bench-form'

    def start(self):
        return {'proc': start(['zenity', '--forms', f'--title={self.title}', '--add-entry=Name',
                               '--add-password=Password'], stdout=subprocess.PIPE)}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', title=self.title, timeout=20))
        name = ref_line(m.tool('wait_for', until='element', window=wid, role='textfield', name='Name', exact=True,
                               timeout=20), 'textfield', 'Name')
        tree = m.tool('snapshot', window=wid)
        password = ref_line(tree, 'textfield', 'Password')
        ok = ref_line(tree, 'button', 'OK')
        expect(m.tool('element_action', ref=name, action='setValue', value='Alice'), r"textfield.* = \"Alice\"")
        expect(m.tool('element_action', ref=password, action='setValue', value='pw1'), r"textfield.* secure filled")
        expect(m.tool('element_action', ref=ok, action='press'), rf'window {wid} closed')

    def b(self, h, ctx):
        w = seed_window(h, lambda w: w.get('title') == self.title)
        nodes = seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'button' and n.get('name') == 'OK' for n in ns))
        name, password = field_beside(nodes, 'Name'), field_beside(nodes, 'Password')
        ok = first(nodes, lambda n: n['role'] == 'button' and n.get('name') == 'OK')
        h.call('axAction', {'ref': name['ref'], 'action': 'setValue', 'value': 'Alice'})
        seed_nodes(h, w['id'], lambda ns: any(n['ref'] == name['ref'] and n.get('value') == 'Alice' for n in ns), 5)
        # The seed's tree shows nothing of a secure field: its write is taken on trust.
        h.call('axAction', {'ref': password['ref'], 'action': 'setValue', 'value': 'pw1'})
        h.call('axAction', {'ref': ok['ref'], 'action': 'press'})
        seed_until_gone(h, w['id'])

    def c(self, s, ctx):
        app = atspi_app(s, pid=ctx['proc'].pid)
        win = atspi_find(s, app, lambda o: o.name == self.title)
        atspi_find(s, win, lambda o: o.getRoleName() == 'push button' and o.name == 'OK')
        fields = atspi_all(s, win, lambda o: o.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT))
        labels = {o.name: o for o in atspi_all(s, win, lambda o: o.getRole() == pyatspi.ROLE_LABEL)}

        def beside(label):
            lx, ly, lw, lh = extents(labels[label])
            return min((f for f in fields if abs(extents(f)[1] + extents(f)[3] / 2 - (ly + lh / 2)) < extents(f)[3] / 2),
                       key=lambda f: extents(f)[0])
        click_widget(s, beside('Name'))
        type_text(s, 'Alice')
        click_widget(s, beside('Password'))
        type_text(s, 'pw1')
        click_widget(s, atspi_find(s, win, lambda o: o.getRoleName() == 'push button' and o.name == 'OK'))
        wait_exit(s, ctx['proc'])

    def check(self, ctx):
        out, _ = ctx['proc'].communicate(timeout=10)
        return out == 'Alice|pw1\n'

    def cleanup(self, ctx):
        stop(ctx['proc'])


class WidgetFactory:
    """Set three widgets of the GTK 3 widget factory: check the first toggle
    button, move the first slider to 75, turn the first switch on."""
    name = 'gtk3-widget-factory, 3 widgets'

    def start(self):
        kill_named('gtk3-widget-factory')
        return {'proc': start(['gtk3-widget-factory'])}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', pid=ctx['proc'].pid, timeout=30))
        m.tool('wait_for', until='element', window=wid, role='slider', timeout=30)
        tree = m.tool('snapshot', window=wid)
        toggle = ref_line(tree, 'checkbox', 'togglebutton')
        slider = ref_line(tree, 'slider')
        switch, (x, y) = node_line(tree, 'checkbox', '')
        expect(m.tool('element_action', ref=toggle, action='press'), rf"{toggle} checkbox \"togglebutton\".* checked\b")
        expect(m.tool('element_action', ref=slider, action='setValue', value='75'), rf"{slider} slider.* = \"75\"")
        # A switch is refused a press through accessibility (GTK changes its
        # state but not the switch): it is clicked, as a person would.
        expect(m.tool('click', x=x, y=y, window=wid, foreground=True), rf"{switch} checkbox.* checked\b")

    def b(self, h, ctx):
        w = seed_window(h, lambda w: w.get('pid') == ctx['proc'].pid)
        nodes = seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'slider' for n in ns))
        toggle = first(nodes, lambda n: n['role'] == 'checkbox' and n.get('name') == 'togglebutton')
        slider = first(nodes, lambda n: n['role'] == 'slider')
        switch = first(nodes, lambda n: n['role'] == 'checkbox' and not n.get('name'))
        # Each action is seen to take by reading the window again, as agents
        # without observations do.
        def took(ref, value):
            seed_nodes(h, w['id'], lambda ns: any(n['ref'] == ref and n.get('value') == value for n in ns), 5)
        h.call('axAction', {'ref': toggle['ref'], 'action': 'press'})
        took(toggle['ref'], '1')
        h.call('axAction', {'ref': slider['ref'], 'action': 'setValue', 'value': '75'})
        took(slider['ref'], '75')
        x, y = centre(switch['frame'])
        h.call('input', {'window': w['id'], 'foreground': True, 'event': {'type': 'click', 'x': x, 'y': y}})
        took(switch['ref'], '1')

    def c(self, s, ctx):
        app = atspi_app(s, pid=ctx['proc'].pid)
        slider = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_SLIDER)
        toggle = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and o.name == 'togglebutton')
        switch = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and not o.name)
        click_widget(s, toggle)
        s.calls += 1
        slider.queryValue().currentValue = 75.0
        click_widget(s, switch)
        poll(s, lambda: True if checked(toggle) and checked(switch) else None, 5, 'change of the widgets')

    def check(self, ctx):
        s = Script()
        app = atspi_app(s, pid=ctx['proc'].pid, seconds=5)
        slider = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_SLIDER, 5)
        toggle = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and o.name == 'togglebutton', 5)
        switch = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and not o.name, 5)
        return checked(toggle) and checked(switch) and abs(slider.queryValue().currentValue - 75) < 0.01

    def cleanup(self, ctx):
        stop(ctx['proc'])


class OpenWaitClose:
    """Open an application by name, wait for its window, close the window
    as its close button would; the application ends."""
    name = 'open, wait for the window, close'
    app = 'gtk3-widget-factory'

    def start(self):
        kill_named(self.app)
        return {}

    def a(self, m, ctx):
        wid = window_id(m.tool('open_app', app=self.app, wait=30))
        expect(m.tool('window_action', window=wid, action='close'), r'"closed":true')

    def b(self, h, ctx):
        h.call('open', {'app': self.app})
        w = seed_window(h, lambda w: w.get('appId') == self.app)
        nodes = seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'button' and n.get('name') == 'Close' for n in ns))
        h.call('axAction', {'ref': first(nodes, lambda n: n['role'] == 'button' and n.get('name') == 'Close')['ref'],
                            'action': 'press'})
        seed_until_gone(h, w['id'])

    def c(self, s, ctx):
        ctx['proc'] = start([self.app])
        app = atspi_app(s, name='gtk3-widget-factory')
        close = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == 'Close')
        click_widget(s, close)
        wait_exit(s, self.app)

    def check(self, ctx):
        end = deadline(10)
        while time.monotonic() < end:
            if not running(self.app):
                return True
            time.sleep(0.1)
        return False

    def cleanup(self, ctx):
        stop(ctx.get('proc'))
        kill_named(self.app)


def profile_copy(template, scratch):
    path = tempfile.mkdtemp(dir=scratch)
    shutil.rmtree(path)
    shutil.copytree(template, path, symlinks=True)
    return path


class WriterSave:
    """Type a paragraph into a new LibreOffice Writer document and save it
    through the file dialog; the saved file holds the paragraph."""
    name = 'LibreOffice Writer, type and save'
    text = 'The quick brown fox jumps over the lazy dog.'

    def __init__(self, scratch):
        self.scratch = scratch
        self.template = os.path.join(scratch, 'office-profile')
        # A profile made once, copied for each run: every run starts the
        # office as a person's ready installation would, never a first start.
        subprocess.run(['soffice', '--headless', '--terminate_after_init', '--norestore',
                        '-env:UserInstallation=file://' + self.template],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.runs = 0

    def start(self):
        kill_named('soffice.bin')
        self.runs += 1
        target = os.path.join(self.scratch, f'saved-{self.runs}.odt')
        profile = profile_copy(self.template, self.scratch)
        proc = start(['soffice', '--writer', '--norestore', '--nologo', '-env:UserInstallation=file://' + profile])
        return {'proc': proc, 'target': target}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', title='LibreOffice Writer', timeout=60))
        # Typed before the document has the focus, the text would go nowhere.
        m.tool('wait_for', until='element', window=wid, role='statictext', state='focused', timeout=30)
        expect(m.tool('type_text', window=wid, foreground=True, text=self.text), re.escape(json.dumps(self.text)))
        opened = m.tool('press_key', window=wid, foreground=True, key='s', modifiers=['ctrl', 'shift'])
        dialog = re.search(r'window opened: (\d+)', opened)
        dialog = dialog.group(1) if dialog else window_id(m.tool('wait_for', until='window', title='Save', timeout=10))
        name = ref_line(m.tool('wait_for', until='element', window=dialog, role='textfield', name='Name:', timeout=10),
                        'textfield', 'Name:')
        expect(m.tool('element_action', ref=name, action='setValue', value=ctx['target']), re.escape(json.dumps(ctx['target'])))
        save = ref_line(m.tool('find', window=dialog, role='button', name='Save', exact=True), 'button', 'Save')
        expect(m.tool('element_action', ref=save, action='press'), rf'window {dialog} closed')

    def b(self, h, ctx):
        w = seed_window(h, lambda w: w.get('title', '').endswith('LibreOffice Writer'))
        # The seed's tree tells no focus: the document is taken as ready once
        # the window's menus and its (empty) paragraph are there.
        seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'menu' and n.get('name') == 'File' for n in ns)
                   and any(n['role'] == 'statictext' and 'name' not in n for n in ns))
        h.call('input', {'window': w['id'], 'foreground': True, 'event': {'type': 'text', 'text': self.text}})
        seed_nodes(h, w['id'], lambda ns: any(n.get('value') == self.text for n in ns), 10)
        h.call('input', {'window': w['id'], 'foreground': True,
                         'event': {'type': 'key', 'key': 's', 'modifiers': ['ctrl', 'shift']}})
        d = seed_window(h, lambda x: x.get('title') == 'Save' and x.get('pid') == w['pid'], 10)
        nodes = seed_nodes(h, d['id'], lambda ns: any(n['role'] == 'textfield' and n.get('name') == 'Name:' for n in ns), 10)
        field = first(nodes, lambda n: n['role'] == 'textfield' and n.get('name') == 'Name:')
        h.call('axAction', {'ref': field['ref'], 'action': 'setValue', 'value': ctx['target']})
        nodes = h.call('axTree', {'window': d['id']})['nodes']
        if not any(n.get('value') == ctx['target'] for n in nodes):
            raise TaskFailed('the file name did not take')
        h.call('axAction', {'ref': first(nodes, lambda n: n['role'] == 'button' and n.get('name') == 'Save')['ref'],
                            'action': 'press'})
        seed_until_gone(h, d['id'])

    def c(self, s, ctx):
        # The office's tree holds every menu's items: a search through it
        # takes tens of seconds, so the script looks at its windows only and
        # types where the focus is, as such scripts do.
        app = atspi_app(s, name='soffice')
        atspi_top(s, app, lambda o: o.name.endswith('LibreOffice Writer')
                  and o.getState().contains(pyatspi.STATE_ACTIVE), 60)
        type_text(s, self.text)
        xdo(s, 'key', 'ctrl+shift+s')
        atspi_top(s, app, lambda o: o.name == 'Save', 10)
        xdo(s, 'key', 'ctrl+a')
        type_text(s, ctx['target'])
        xdo(s, 'key', 'Return')
        poll(s, lambda: True if os.path.exists(ctx['target']) else None, 10, 'saved file')

    def check(self, ctx):
        end = deadline(15)
        while time.monotonic() < end:
            try:
                with zipfile.ZipFile(ctx['target']) as z:
                    return self.text in re.sub(r'<[^>]+>', '', z.read('content.xml').decode())
            except (OSError, KeyError, zipfile.BadZipFile):
                time.sleep(0.2)
        return False

    def cleanup(self, ctx):
        stop(ctx['proc'])
        kill_named('soffice.bin')


class Submissions(http.server.BaseHTTPRequestHandler):
    page = b''
    received = []

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == '/submit':
            Submissions.received.append(dict(urllib.parse.parse_qsl(url.query)))
            body = b'<!doctype html><title>dh-bench-thanks</title><p>Thanks</p>'
        else:
            body = Submissions.page
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class FirefoxForm:
    """Fill a sign-up page in Firefox (two text fields and a check box) and
    submit it; the page's server receives what was filled."""
    name = 'Firefox form page'
    want = {'name': 'Alice', 'email': 'alice@example.com', 'news': 'on'}

    def __init__(self, scratch):
        self.scratch = scratch
        with open(os.path.join(HERE, 'pages', 'signup.html'), 'rb') as f:
            Submissions.page = f.read()
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Submissions)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}/'
        self.template = os.path.join(scratch, 'firefox-profile')
        os.makedirs(self.template)
        with open(os.path.join(self.template, 'user.js'), 'w') as f:
            for pref in ('"browser.startup.homepage_override.mstone", "ignore"', '"startup.homepage_welcome_url", ""',
                         '"browser.aboutwelcome.enabled", false', '"datareporting.policy.firstRunURL", ""',
                         '"browser.shell.checkDefaultBrowser", false', '"browser.startup.page", 0',
                         '"signon.rememberSignons", false', '"browser.formfill.enable", false'):
                f.write(f'user_pref({pref});\n')
        # The profile's first start, once.
        first = start(['firefox-esr', '--no-remote', '--headless', '--profile', self.template, 'about:blank'])
        time.sleep(8)
        stop(first)

    def start(self):
        Submissions.received.clear()
        profile = profile_copy(self.template, self.scratch)
        return {'proc': start(['firefox-esr', '--no-remote', '--profile', profile, self.url])}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', title='dh-bench-signup', timeout=60))
        name = ref_line(m.tool('wait_for', until='element', window=wid, role='textfield', name='Name', exact=True,
                               timeout=30), 'textfield', 'Name')
        tree = m.tool('snapshot', window=wid)
        email = ref_line(tree, 'textfield', 'Email')
        news = ref_line(tree, 'checkbox', 'Send me news')
        submit = ref_line(tree, 'button', 'Sign up')
        m.tool('element_action', ref=name, action='focus', observe=False)
        expect(m.tool('type_text', window=wid, foreground=True, text='Alice'), rf'{name} textfield.* = "Alice"')
        m.tool('element_action', ref=email, action='focus', observe=False)
        expect(m.tool('type_text', window=wid, foreground=True, text='alice@example.com'), rf'{email} textfield.* = "alice@example.com"')
        expect(m.tool('element_action', ref=news, action='press'), rf'{news} checkbox.* checked\b')
        m.tool('element_action', ref=submit, action='press', observe=False)
        m.tool('wait_for', until='window', title='dh-bench-thanks', timeout=15)

    def b(self, h, ctx):
        w = seed_window(h, lambda w: 'dh-bench-signup' in w.get('title', ''))
        ready = lambda ns: any(n['role'] == 'button' and n.get('name') == 'Sign up' for n in ns)
        nodes = seed_nodes(h, w['id'], ready, 30)
        for field, text in (('Name', 'Alice'), ('Email', 'alice@example.com')):
            ref = first(nodes, lambda n: n['role'] == 'textfield' and n.get('name') == field)['ref']
            h.call('axAction', {'ref': ref, 'action': 'focus'})
            h.call('input', {'window': w['id'], 'foreground': True, 'event': {'type': 'text', 'text': text}})
            nodes = seed_nodes(h, w['id'], lambda ns: any(n.get('name') == field and n.get('value') == text for n in ns), 10)
        news = lambda n: n['role'] == 'checkbox' and n.get('name') == 'Send me news'
        h.call('axAction', {'ref': first(nodes, news)['ref'], 'action': 'press'})
        nodes = seed_nodes(h, w['id'], lambda ns: any(news(n) and n.get('value') == '1' for n in ns), 10)
        h.call('axAction', {'ref': first(nodes, lambda n: n['role'] == 'button' and n.get('name') == 'Sign up')['ref'],
                            'action': 'press'})
        seed_window(h, lambda w: 'dh-bench-thanks' in w.get('title', ''), 15)

    def c(self, s, ctx):
        app = atspi_app(s, name='Firefox')
        doc = atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_DOCUMENT_WEB and o.name == 'dh-bench-signup', 60)
        for field, text in (('Name', 'Alice'), ('Email', 'alice@example.com')):
            click_widget(s, atspi_find(s, doc, lambda o: o.getRole() == pyatspi.ROLE_ENTRY and o.name == field))
            type_text(s, text)
        click_widget(s, atspi_find(s, doc, lambda o: o.getRole() == pyatspi.ROLE_CHECK_BOX))
        click_widget(s, atspi_find(s, doc, lambda o: o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == 'Sign up'))
        poll(s, lambda: True if Submissions.received else None, 15, 'submission')

    def check(self, ctx):
        end = deadline(5)
        while not Submissions.received and time.monotonic() < end:
            time.sleep(0.1)
        return Submissions.received == [self.want]

    def cleanup(self, ctx):
        stop(ctx['proc'])
        kill_named('firefox-esr')


class Calculator:
    """Work out 12 × 34 on GNOME Calculator's buttons; its display shows 408."""
    name = 'GNOME Calculator, 12 × 34'
    keys = ['1', '2', '×', '3', '4', '=']

    def start(self):
        kill_named('gnome-calculator')
        return {'proc': start(['gnome-calculator'])}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', pid=ctx['proc'].pid, timeout=30))
        m.tool('wait_for', until='element', window=wid, role='button', name='=', exact=True, timeout=30)
        tree = m.tool('snapshot', window=wid)
        refs = [ref_line(tree, 'button', k) for k in self.keys]
        for ref in refs[:-1]:
            m.tool('element_action', ref=ref, action='press')
        expect(m.tool('element_action', ref=refs[-1], action='press'), r'= "408"')

    def b(self, h, ctx):
        w = seed_window(h, lambda w: w.get('pid') == ctx['proc'].pid)
        nodes = seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'button' and n.get('name') == '=' for n in ns))
        shown = ''
        for k in self.keys:
            h.call('axAction', {'ref': first(nodes, lambda n: n['role'] == 'button' and n.get('name') == k)['ref'],
                                'action': 'press'})
            # The display is read again to see that the press took.
            want = '408' if k == '=' else shown + k
            nodes = seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'textarea' and n.get('value') == want
                                                          for n in ns), 5)
            shown = want

    def c(self, s, ctx):
        # GTK 4 names a button's label, not the button, tells the labels as
        # not showing, and places its widgets within their window, not on
        # the screen: the script finds each label and has its button do its
        # action, as such scripts do where a click cannot be aimed.
        app = atspi_app(s, pid=ctx['proc'].pid)
        def button(k):
            return poll(s, lambda: pyatspi.findDescendant(app, lambda o: o is not None and o.name == k
                                                          and o.getRole() == pyatspi.ROLE_LABEL), 30, f'label {k}').parent
        for k in self.keys:
            s.calls += 1
            button(k).queryAction().doAction(0)
            time.sleep(PAUSE)
        poll(s, lambda: True if display_shows(app, '408') else None, 5, 'result on the display')

    def check(self, ctx):
        s = Script()
        return display_shows(atspi_app(s, pid=ctx['proc'].pid, seconds=5), '408')

    def cleanup(self, ctx):
        stop(ctx['proc'])


def display_shows(app, text):
    """Whether a text area of the application holds exactly `text`."""
    for o in pyatspi.findAllDescendants(app, lambda o: o is not None and o.getRole() == pyatspi.ROLE_TEXT):
        try:
            t = o.queryText()
            if t.getText(0, t.characterCount) == text:
                return True
        except Exception:
            pass
    return False


class MousepadSaveAs:
    """Type a line into Mousepad and save it through Save As (a GTK file
    chooser that opens a moment after its key); the file holds the line."""
    name = 'Mousepad, type and Save As'
    text = 'Pack my box with five dozen liquor jugs.'

    def __init__(self, scratch):
        self.scratch = scratch
        self.runs = 0

    def start(self):
        kill_named('mousepad')
        self.runs += 1
        # A process of its own: one already running would take the window.
        return {'proc': start(['mousepad', '--disable-server']), 'target': os.path.join(self.scratch, f'mousepad-{self.runs}.txt')}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', pid=ctx['proc'].pid, timeout=30))
        m.tool('wait_for', until='element', window=wid, role='textarea', state='focused', timeout=30)
        expect(m.tool('type_text', window=wid, foreground=True, text=self.text), re.escape(json.dumps(self.text)))
        opened = m.tool('press_key', window=wid, foreground=True, key='s', modifiers=['ctrl', 'shift'])
        dialog = re.search(r'window opened: (\d+) "Save As"', opened)
        dialog = dialog.group(1) if dialog else window_id(m.tool('wait_for', until='window', title='Save As', timeout=10))
        name = ref_line(m.tool('wait_for', until='element', window=dialog, role='textfield', name='Name:', timeout=10),
                        'textfield', 'Name:')
        expect(m.tool('element_action', ref=name, action='setValue', value=ctx['target']), re.escape(json.dumps(ctx['target'])))
        # The chooser enables Save a moment after the name is set.
        save = ref_line(m.tool('wait_for', until='element', window=dialog, role='button', name='Save', exact=True,
                               state='enabled', timeout=10), 'button', 'Save')
        expect(m.tool('element_action', ref=save, action='press'), rf'window {dialog} closed')

    def b(self, h, ctx):
        w = seed_window(h, lambda w: w.get('pid') == ctx['proc'].pid)
        seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'textarea' for n in ns))
        h.call('input', {'window': w['id'], 'foreground': True, 'event': {'type': 'text', 'text': self.text}})
        seed_nodes(h, w['id'], lambda ns: any(n.get('value') == self.text for n in ns), 10)
        h.call('input', {'window': w['id'], 'foreground': True,
                         'event': {'type': 'key', 'key': 's', 'modifiers': ['ctrl', 'shift']}})
        d = seed_window(h, lambda x: x.get('title') == 'Save As' and x.get('pid') == w['pid'], 10)
        nodes = seed_nodes(h, d['id'], lambda ns: any(n['role'] == 'textfield' and n.get('name') == 'Name:' for n in ns), 10)
        field = first(nodes, lambda n: n['role'] == 'textfield' and n.get('name') == 'Name:')
        h.call('axAction', {'ref': field['ref'], 'action': 'setValue', 'value': ctx['target']})
        save = lambda n: n['role'] == 'button' and n.get('name') == 'Save'
        nodes = seed_nodes(h, d['id'], lambda ns: any(n.get('value') == ctx['target'] for n in ns)
                           and any(save(n) and not n.get('disabled') for n in ns), 10)
        h.call('axAction', {'ref': first(nodes, save)['ref'], 'action': 'press'})
        seed_until_gone(h, d['id'])

    def c(self, s, ctx):
        app = atspi_app(s, pid=ctx['proc'].pid)
        atspi_find(s, app, lambda o: o.getRole() == pyatspi.ROLE_TEXT and o.getState().contains(pyatspi.STATE_FOCUSED))
        type_text(s, self.text)
        xdo(s, 'key', 'ctrl+shift+s')
        atspi_top(s, app, lambda o: o.name == 'Save As', 10)
        xdo(s, 'key', 'ctrl+a')
        type_text(s, ctx['target'])
        time.sleep(0.5)  # the chooser enables Save a moment after the name changes
        xdo(s, 'key', 'Return')
        poll(s, lambda: True if os.path.exists(ctx['target']) else None, 10, 'saved file')

    def check(self, ctx):
        end = deadline(10)
        while time.monotonic() < end:
            try:
                with open(ctx['target']) as f:
                    if f.read().rstrip('\n') == self.text:
                        return True
            except OSError:
                pass
            time.sleep(0.2)
        return False

    def cleanup(self, ctx):
        stop(ctx['proc'])


class QbittorrentOptions:
    """Turn on "Hide zero and infinity values" in qBittorrent's Preferences
    (a Qt settings dialog, opened by its key) and close it with OK; the
    setting is in the configuration qBittorrent writes as it ends."""
    name = 'qBittorrent Preferences, one setting'
    setting = 'Hide zero and infinity values'

    def __init__(self, scratch):
        self.scratch = scratch
        self.runs = 0

    def start(self):
        kill_named('qbittorrent')
        self.runs += 1
        config = os.path.join(self.scratch, f'qbittorrent-{self.runs}')
        os.makedirs(os.path.join(config, 'qBittorrent'))
        conf = os.path.join(config, 'qBittorrent', 'qBittorrent.conf')
        with open(conf, 'w') as f:
            f.write('[LegalNotice]\nAccepted=true\n')  # as a person's installation would have it
        return {'proc': start(['qbittorrent'], env=dict(os.environ, XDG_CONFIG_HOME=config)), 'conf': conf}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', pid=ctx['proc'].pid, timeout=30))
        m.tool('wait_for', until='element', window=wid, role='row', timeout=30)
        opened = m.tool('press_key', window=wid, foreground=True, key='o', modifiers=['alt'])
        dialog = re.search(r'window opened: (\d+) "Preferences"', opened)
        dialog = dialog.group(1) if dialog else window_id(m.tool('wait_for', until='window', title='Preferences',
                                                                  timeout=10))
        box = ref_line(m.tool('wait_for', until='element', window=dialog, role='checkbox', name=self.setting,
                              exact=True, timeout=10), 'checkbox', self.setting)
        expect(m.tool('element_action', ref=box, action='press'), rf'{box} checkbox.* checked\b')
        ok = ref_line(m.tool('find', window=dialog, role='button', name='OK', exact=True), 'button', 'OK')
        expect(m.tool('element_action', ref=ok, action='press'), rf'window {dialog} closed')

    def b(self, h, ctx):
        w = seed_window(h, lambda w: w.get('pid') == ctx['proc'].pid)
        seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'row' for n in ns))
        h.call('input', {'window': w['id'], 'foreground': True,
                         'event': {'type': 'key', 'key': 'o', 'modifiers': ['alt']}})
        d = seed_window(h, lambda x: x.get('title') == 'Preferences' and x.get('pid') == w['pid'], 10)
        box = lambda n: n['role'] == 'checkbox' and n.get('name') == self.setting
        nodes = seed_nodes(h, d['id'], lambda ns: any(box(n) for n in ns), 10)
        h.call('axAction', {'ref': first(nodes, box)['ref'], 'action': 'press'})
        nodes = seed_nodes(h, d['id'], lambda ns: any(box(n) and n.get('value') == '1' for n in ns), 5)
        h.call('axAction', {'ref': first(nodes, lambda n: n['role'] == 'button' and n.get('name') == 'OK')['ref'],
                            'action': 'press'})
        seed_until_gone(h, d['id'])

    def c(self, s, ctx):
        app = atspi_app(s, pid=ctx['proc'].pid)
        atspi_top(s, app, lambda o: (o.name or '').startswith('qBittorrent'))
        xdo(s, 'key', 'alt+o')
        dialog = atspi_top(s, app, lambda o: o.name == 'Preferences', 10)
        click_widget(s, atspi_find(s, dialog, lambda o: o.getRole() == pyatspi.ROLE_CHECK_BOX and o.name == self.setting))
        click_widget(s, atspi_find(s, dialog, lambda o: o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == 'OK'))
        poll(s, lambda: True if not any(o is not None and o.name == 'Preferences' for o in app) else None, 10,
             'end of the dialog')

    def check(self, ctx):
        # qBittorrent writes its settings as it ends on SIGTERM.
        ctx['proc'].terminate()
        try:
            ctx['proc'].wait(timeout=15)
        except subprocess.TimeoutExpired:
            return False
        with open(ctx['conf']) as f:
            return re.search(r'^General\\HideZeroValues=true$', f.read(), re.M) is not None

    def cleanup(self, ctx):
        stop(ctx['proc'])


class CalcSum:
    """Enter two numbers and their sum's formula in a new LibreOffice Calc
    sheet and save it through the file dialog; the saved sheet's third cell
    holds 42."""
    name = 'LibreOffice Calc, a sum saved'
    typed = '12\n30\n=A1+A2\n'

    def __init__(self, writer):
        self.writer = writer  # its office profile, made once
        self.runs = 0

    def start(self):
        kill_named('soffice.bin')
        self.runs += 1
        target = os.path.join(self.writer.scratch, f'sum-{self.runs}.ods')
        profile = profile_copy(self.writer.template, self.writer.scratch)
        proc = start(['soffice', '--calc', '--norestore', '--nologo', '-env:UserInstallation=file://' + profile])
        return {'proc': proc, 'target': target}

    def a(self, m, ctx):
        wid = window_id(m.tool('wait_for', until='window', title='LibreOffice Calc', timeout=60))
        # Typed before the sheet has the focus, the text would go nowhere.
        m.tool('wait_for', until='element', window=wid, role='table', state='focused', timeout=30)
        m.tool('type_text', window=wid, foreground=True, text=self.typed)
        opened = m.tool('press_key', window=wid, foreground=True, key='s', modifiers=['ctrl', 'shift'])
        dialog = re.search(r'window opened: (\d+)', opened)
        dialog = dialog.group(1) if dialog else window_id(m.tool('wait_for', until='window', title='Save', timeout=10))
        name = ref_line(m.tool('wait_for', until='element', window=dialog, role='textfield', name='Name:', timeout=10),
                        'textfield', 'Name:')
        expect(m.tool('element_action', ref=name, action='setValue', value=ctx['target']), re.escape(json.dumps(ctx['target'])))
        save = ref_line(m.tool('wait_for', until='element', window=dialog, role='button', name='Save', exact=True,
                               state='enabled', timeout=10), 'button', 'Save')
        expect(m.tool('element_action', ref=save, action='press'), rf'window {dialog} closed')

    def b(self, h, ctx):
        w = seed_window(h, lambda w: w.get('title', '').endswith('LibreOffice Calc'))
        seed_nodes(h, w['id'], lambda ns: any(n['role'] == 'menu' and n.get('name') == 'File' for n in ns)
                   and any(n['role'] == 'table' for n in ns))
        h.call('input', {'window': w['id'], 'foreground': True, 'event': {'type': 'text', 'text': self.typed}})
        h.call('input', {'window': w['id'], 'foreground': True,
                         'event': {'type': 'key', 'key': 's', 'modifiers': ['ctrl', 'shift']}})
        d = seed_window(h, lambda x: x.get('title') == 'Save' and x.get('pid') == w['pid'], 10)
        nodes = seed_nodes(h, d['id'], lambda ns: any(n['role'] == 'textfield' and n.get('name') == 'Name:' for n in ns), 10)
        field = first(nodes, lambda n: n['role'] == 'textfield' and n.get('name') == 'Name:')
        h.call('axAction', {'ref': field['ref'], 'action': 'setValue', 'value': ctx['target']})
        save = lambda n: n['role'] == 'button' and n.get('name') == 'Save'
        nodes = seed_nodes(h, d['id'], lambda ns: any(n.get('value') == ctx['target'] for n in ns)
                           and any(save(n) and not n.get('disabled') for n in ns), 10)
        h.call('axAction', {'ref': first(nodes, save)['ref'], 'action': 'press'})
        seed_until_gone(h, d['id'])

    def check(self, ctx):
        end = deadline(15)
        while time.monotonic() < end:
            try:
                with zipfile.ZipFile(ctx['target']) as z:
                    return re.search(r'table:formula="of:=\[\.A1\]\+\[\.A2\]"[^>]*office:value="42"',
                                     z.read('content.xml').decode()) is not None
            except (OSError, KeyError, zipfile.BadZipFile):
                time.sleep(0.2)
        return False

    def cleanup(self, ctx):
        stop(ctx['proc'])
        kill_named('soffice.bin')


# ----------------------------------------------------------------- runner

def run_once(task, way, client):
    calls, chars = client.calls, client.chars
    began = time.monotonic()
    ctx = {}
    try:
        ctx = task.start()
        getattr(task, way)(client, ctx)
        seconds = time.monotonic() - began
        ok = task.check(ctx)
        why = '' if ok else 'the application shows no success'
    except Exception as e:  # a policy that breaks is a failed run, told on stderr
        seconds = time.monotonic() - began
        ok, why = False, f'{type(e).__name__}: {e}'
    finally:
        try:
            task.cleanup(ctx)
        except Exception:
            pass
    read = None if chars is None else client.chars - chars
    return ok, client.calls - calls, seconds, read, why


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    exe = os.path.abspath(args.pop(0))
    runs = 10
    if args[:1] == ['--runs']:
        runs = int(args[1])
        args = args[2:]
    scratch = tempfile.mkdtemp(prefix='agent-tasks-')
    office = []  # the office profile, made once for Writer and Calc
    def writer():
        if not office:
            office.append(WriterSave(scratch))
        return office[0]
    makers = [ZenityForm, WidgetFactory, writer, lambda: FirefoxForm(scratch), OpenWaitClose,
              Calculator, lambda: MousepadSaveAs(scratch), lambda: QbittorrentOptions(scratch),
              lambda: CalcSum(writer())]
    names = [ZenityForm.name, WidgetFactory.name, WriterSave.name, FirefoxForm.name, OpenWaitClose.name,
             Calculator.name, MousepadSaveAs.name, QbittorrentOptions.name, CalcSum.name]
    chosen = [mk() for mk, name in zip(makers, names) if not args or any(a.lower() in name.lower() for a in args)]

    mcp, line, script = Mcp(exe), Line(exe), Script()
    mcp.tool('request_permissions', grant='accessibility')
    line.call('requestPermissions', {'grant': 'accessibility'})
    clients = {'a': mcp, 'b': line, 'c': script}
    ways = {'a': '(a) MCP, extensions', 'b': '(b) seed methods only', 'c': '(c) pyatspi + xdotool'}

    rows = []
    for task in chosen:
        results = {w: [] for w in clients}
        # The three ways take turns, so that whatever slows the machine
        # meanwhile slows them alike.
        for run in range(runs):
            for w, client in clients.items():
                if not hasattr(task, w):
                    continue  # no policy written that way
                ok, calls, seconds, read, why = run_once(task, w, client)
                results[w].append((ok, calls, seconds, read))
                if not ok:
                    print(f'{task.name} {ways[w]} run {run + 1}: {why}', file=sys.stderr)
                time.sleep(0.5)
        rows.append((task.name, results))

    print(f'{runs} runs of each task each way, taking turns; calls, time and characters read are medians over '
          'the runs (time from starting the application to the policy\'s end; characters: the text the tools or '
          'methods answered, which a model would read).\n')
    print('| task | way | success | calls | time (s) | chars read | calls ÷ (a) | time ÷ (a) | chars ÷ (a) |')
    print('|---|---|---|---|---|---|---|---|---|')
    # The medians' sums over the tasks each way ran, beside (a)'s over the same tasks: time, characters.
    totals = {w: [0.0, 0.0, 0.0, 0.0] for w in clients}
    for name, results in rows:
        base_calls = statistics.median(r[1] for r in results['a'])
        base_time = statistics.median(r[2] for r in results['a'])
        base_chars = statistics.median(r[3] for r in results['a'])
        for w in clients:
            rs = results[w]
            if not rs:
                print(f'| | {ways[w]} | – | | | | | | |')
                continue
            calls = statistics.median(r[1] for r in rs)
            secs = statistics.median(r[2] for r in rs)
            chars = None if rs[0][3] is None else statistics.median(r[3] for r in rs)
            totals[w][0] += secs
            totals[w][1] += chars or 0
            totals[w][2] += base_time
            totals[w][3] += base_chars
            ok = sum(r[0] for r in rs)
            vs_calls = '' if w == 'a' else f'{calls / base_calls:.1f}×'
            vs_time = '' if w == 'a' else f'{secs / base_time:.1f}×'
            shown = '–' if chars is None else f'{chars:,.0f}'
            vs_chars = '' if w == 'a' or chars is None or not base_chars else f'{chars / base_chars:.1f}×'
            print(f'| {name if w == "a" else ""} | {ways[w]} | {ok}/{len(rs)} | {calls:g} | {secs:.2f} | {shown} '
                  f'| {vs_calls} | {vs_time} | {vs_chars} |')
    def suite(w):
        t, c, at, ac = totals[w]
        return f'{t / at:.2f}×' if at else '–', f'{ac / c:.2f}×' if c else '–'
    (b_time, b_chars), (c_time, _) = suite('b'), suite('c')
    print(f'\nOver the suite (the tasks each way ran): (b) takes {b_time} the time of (a), (c) {c_time}; '
          f'(a) reads {b_chars} the characters (b) reads.')
    mcp.close()
    line.close()
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
