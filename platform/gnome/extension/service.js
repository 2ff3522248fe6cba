// The Shell's side of deskhand on GNOME: a small D-Bus interface on the
// Shell's own session-bus connection that serves the installed deskhand
// helper and nobody else. Every call is checked afresh (the caller's
// process must run the helper's executable file, as the Shell checks its
// own allow-listed callers) and nothing is remembered between calls: the
// only things kept are the virtual input devices, made when the extension
// is enabled and dropped when it is disabled.
//
// This file is the body shared by the two forms GNOME loads (the legacy
// one before Shell 45, the module after); each form puts its own imports
// above it and its entry point below.

const DESKHAND_INTERFACE = `<node>
  <interface name="org.deskhand.Shell">
    <method name="Windows">
      <arg type="u" direction="out" name="focused"/>
      <arg type="a(uissssu(iiii)(iiii)bbbb)" direction="out" name="windows"/>
    </method>
    <method name="Activate"><arg type="u" direction="in" name="id"/><arg type="b" direction="out"/></method>
    <method name="Minimize"><arg type="u" direction="in" name="id"/><arg type="b" direction="out"/></method>
    <method name="Close"><arg type="u" direction="in" name="id"/><arg type="b" direction="out"/></method>
    <method name="MoveResize">
      <arg type="u" direction="in" name="id"/>
      <arg type="b" direction="in" name="move"/><arg type="i" direction="in" name="x"/><arg type="i" direction="in" name="y"/>
      <arg type="b" direction="in" name="resize"/><arg type="i" direction="in" name="width"/><arg type="i" direction="in" name="height"/>
      <arg type="b" direction="out"/>
    </method>
    <method name="Input"><arg type="a(udd)" direction="in" name="events"/></method>
    <method name="TextFocus"><arg type="b" direction="out"/></method>
    <method name="Text"><arg type="s" direction="in" name="text"/><arg type="b" direction="out" name="committed"/></method>
    <method name="ClipboardRead"><arg type="b" direction="out" name="present"/><arg type="s" direction="out" name="text"/></method>
    <method name="ClipboardWrite"><arg type="s" direction="in" name="text"/></method>
  </interface>
</node>`;

const DESKHAND_PATH = '/org/deskhand/Shell';
const DESKHAND_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const DESKHAND_FAILED = 'org.freedesktop.DBus.Error.Failed';

// Input events: (kind, a, b).
const EVENT_MOTION = 1;  // to (a, b), in global coordinates
const EVENT_BUTTON = 2;  // Clutter's button a (1 left, 2 middle, 3 right), pressed when b is 1
const EVENT_KEY = 3;     // evdev key a, pressed when b is 1
const EVENT_SCROLL = 4;  // a notches right (left when negative), b down (up when negative)
const MAX_EVENTS = 20000;
const MAX_TEXT = 1 << 20;
const MAX_NOTCHES = 10000;

// Keys a text names by their character: pressed through the input method
// after the text before them, so that they land in order.
const TEXT_KEYS = {'\n': [0xff0d, 36], '\r': [0xff0d, 36], '\t': [0xff09, 23], '\b': [0xff08, 22]};

// A call comes with no event, whose time the Shell's own would carry: the
// display's time now (Mutter takes 0 for a broken program's).
function deskhandNow() {
    return global.display.get_current_time_roundtrip();
}

function deskhandRect(r) {
    return [r.x, r.y, r.width, r.height];
}

var DeskhandService = class {
    // The extension's metadata names the executable file it serves
    // (written when it is installed). A throw-away test session asks for the
    // overview the Shell opens at start to be closed.
    constructor(metadata) {
        this._helper = metadata['deskhand-helper'];
        if (metadata['deskhand-hide-overview-at-start'] && Main.layoutManager._startingUp) {
            const id = Main.layoutManager.connect('startup-complete', () => {
                Main.layoutManager.disconnect(id);
                Main.overview.hide();
            });
        }
        this._dbus = Gio.DBusExportedObject.wrapJSObject(DESKHAND_INTERFACE, this);
        const seat = Clutter.get_default_backend().get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._dbus.export(Gio.DBus.session, DESKHAND_PATH);
    }

    destroy() {
        this._dbus.unexport();
        this._pointer = null;
        this._keyboard = null;
    }

    // Runs `serve` for the call when its sender runs the helper, else
    // refuses it. The sender's process is asked of the bus for every call.
    _guard(invocation, serve) {
        const sender = invocation.get_sender();
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, 1000, null, (bus, result) => {
                let allowed = false;
                try {
                    const [pid] = bus.call_finish(result).deepUnpack();
                    allowed = this._runsHelper(pid);
                } catch (e) {
                    allowed = false;
                }
                if (!allowed) {
                    invocation.return_dbus_error(DESKHAND_DENIED,
                        `this interface serves only the program ${this._helper}`);
                    return;
                }
                try {
                    serve();
                } catch (e) {
                    invocation.return_dbus_error(DESKHAND_FAILED, String(e));
                }
            });
    }

    // The same file (device and inode) as the helper's: a path through a
    // link names it too, and a file put in its place after the process
    // started does not.
    _runsHelper(pid) {
        const attribute = 'id::file';
        const id = path => Gio.File.new_for_path(path)
            .query_info(attribute, Gio.FileQueryInfoFlags.NONE, null).get_attribute_string(attribute);
        const running = id(`/proc/${pid}/exe`);
        return running !== null && running === id(this._helper);
    }

    _window(id) {
        return global.display.list_all_windows().find(w => w.get_stable_sequence() === id) ?? null;
    }

    WindowsAsync(params, invocation) {
        this._guard(invocation, () => {
            const workspace = global.workspace_manager.get_active_workspace();
            const stacked = global.display.sort_windows_by_stacking(global.display.list_all_windows());
            const list = [];
            for (let i = stacked.length - 1; i >= 0; i--) {
                const w = stacked[i];
                list.push([w.get_stable_sequence(), w.get_pid(), w.get_title() ?? '', w.get_wm_class() ?? '',
                    w.get_wm_class_instance() ?? '', w.get_gtk_application_id() ?? '', w.get_window_type(),
                    deskhandRect(w.get_frame_rect()), deskhandRect(w.get_buffer_rect()), w.minimized,
                    w.is_above(), w.is_on_all_workspaces() || w.located_on_workspace(workspace),
                    w.get_client_type() === Meta.WindowClientType.X11]);
            }
            const focus = global.display.focus_window;
            invocation.return_value(new GLib.Variant('(ua(uissssu(iiii)(iiii)bbbb))',
                [focus ? focus.get_stable_sequence() : 0, list]));
        });
    }

    // Restored and brought to its workspace as the Shell's own switcher
    // does, and out of the overview.
    ActivateAsync([id], invocation) {
        this._guard(invocation, () => {
            const w = this._window(id);
            if (w) {
                // Focusing a minimized window leaves it minimized.
                if (w.minimized)
                    w.unminimize();
                Main.activateWindow(w, deskhandNow());
            }
            invocation.return_value(new GLib.Variant('(b)', [w !== null]));
        });
    }

    MinimizeAsync([id], invocation) {
        this._guard(invocation, () => {
            const w = this._window(id);
            const can = w !== null && w.can_minimize();
            if (can)
                w.minimize();
            invocation.return_value(new GLib.Variant('(b)', [can]));
        });
    }

    CloseAsync([id], invocation) {
        this._guard(invocation, () => {
            const w = this._window(id);
            const can = w !== null && w.can_close();
            if (can)
                w.delete(deskhandNow());
            invocation.return_value(new GLib.Variant('(b)', [can]));
        });
    }

    MoveResizeAsync([id, move, x, y, resize, width, height], invocation) {
        this._guard(invocation, () => {
            const w = this._window(id);
            const can = w !== null && (!move || w.allows_move()) && (!resize || w.allows_resize());
            if (can) {
                if (w.get_maximized())
                    w.unmaximize(Meta.MaximizeFlags.BOTH);
                const r = w.get_frame_rect();
                w.move_resize_frame(true, move ? x : r.x, move ? y : r.y,
                    resize ? width : r.width, resize ? height : r.height);
            }
            invocation.return_value(new GLib.Variant('(b)', [can]));
        });
    }

    InputAsync([events], invocation) {
        this._guard(invocation, () => {
            if (events.length > MAX_EVENTS)
                throw new Error(`more than ${MAX_EVENTS} events`);
            for (const [kind, a, b] of events)
                this._event(kind, a, b);
            invocation.return_value(null);
        });
    }

    _event(kind, a, b) {
        const now = GLib.get_monotonic_time();
        const state = pressed => pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED;
        switch (kind) {
        case EVENT_MOTION:
            if (Number.isFinite(a) && Number.isFinite(b))
                this._pointer.notify_absolute_motion(now, a, b);
            break;
        case EVENT_BUTTON:
            this._pointer.notify_button(now, a,
                b === 1 ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
            break;
        case EVENT_KEY:
            this._keyboard.notify_key(now, a, state(b === 1));
            break;
        case EVENT_SCROLL: {
            const notches = (n, forward, back) => {
                const count = Math.min(Math.abs(Math.trunc(n)), MAX_NOTCHES);
                for (let i = 0; i < count; i++)
                    this._pointer.notify_discrete_scroll(now, n > 0 ? forward : back, Clutter.ScrollSource.WHEEL);
            };
            notches(b, Clutter.ScrollDirection.DOWN, Clutter.ScrollDirection.UP);
            notches(a, Clutter.ScrollDirection.RIGHT, Clutter.ScrollDirection.LEFT);
            break;
        }
        default:
            throw new Error(`no event of kind ${kind}`);
        }
    }

    // Whether a text field has the input method's focus: text committed
    // through the input method goes there, whatever its characters.
    _textFocus() {
        const im = Main.inputMethod;
        return im !== null && im !== undefined && im.currentFocus !== null && im.currentFocus !== undefined;
    }

    TextFocusAsync(params, invocation) {
        this._guard(invocation, () => invocation.return_value(new GLib.Variant('(b)', [this._textFocus()])));
    }

    // The text committed through the input method, as an input method
    // would after composing it; its line breaks, tabs and backspaces as
    // their keys. Nothing is done (false) when no text field has the focus.
    TextAsync([text], invocation) {
        this._guard(invocation, () => {
            if (text.length > MAX_TEXT)
                throw new Error(`a text longer than ${MAX_TEXT}`);
            if (!this._textFocus()) {
                invocation.return_value(new GLib.Variant('(b)', [false]));
                return;
            }
            const parts = [];
            let run = '';
            for (const c of text) {
                if (c in TEXT_KEYS) {
                    if (run)
                        parts.push(run);
                    run = '';
                    parts.push(TEXT_KEYS[c]);
                } else {
                    run += c;
                }
            }
            if (run)
                parts.push(run);
            this._commit(parts, 0, invocation);
        });
    }

    // A forwarded key is queued for the Shell's next dispatch of events:
    // what follows it waits for that (an idle turn comes after it).
    _commit(parts, from, invocation) {
        const im = Main.inputMethod;
        for (let i = from; i < parts.length; i++) {
            if (typeof parts[i] === 'string') {
                im.commit(parts[i]);
                continue;
            }
            const [keyval, keycode] = parts[i];
            const time = global.get_current_time();
            im.forward_key(keyval, keycode, 0, time, true);
            im.forward_key(keyval, keycode, 0, time, false);
            GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
                try {
                    this._commit(parts, i + 1, invocation);
                } catch (e) {
                    invocation.return_dbus_error(DESKHAND_FAILED, String(e));
                }
                return GLib.SOURCE_REMOVE;
            });
            return;
        }
        invocation.return_value(new GLib.Variant('(b)', [true]));
    }

    ClipboardReadAsync(params, invocation) {
        this._guard(invocation, () => {
            St.Clipboard.get_default().get_text(St.ClipboardType.CLIPBOARD, (clipboard, text) => {
                invocation.return_value(new GLib.Variant('(bs)', [text !== null, text ?? '']));
            });
        });
    }

    ClipboardWriteAsync([text], invocation) {
        this._guard(invocation, () => {
            if (text.length > MAX_TEXT * 64)
                throw new Error('the text is too long');
            St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, text);
            invocation.return_value(null);
        });
    }
};
