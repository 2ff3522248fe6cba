# GTK 4 pages of which one shows at a time: a stack's and a notebook's. GTK 4
# marks only its windows showing, and the pages that are not on screen are
# as visible as the one that is; each page holds a button named after it.
# Pressing the stack's second page's button shows its third page.
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

loop = GLib.MainLoop()
window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "dh-stack-gtk4", default_width=500, default_height=400)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)

stack = Gtk.Stack()
for page in ("Stack first", "Stack second", "Stack third"):
    inner = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    inner.append(Gtk.Button(label=page + " button"))
    inner.append(Gtk.CheckButton(label=page + " check"))
    stack.add_titled(inner, page, page)
stack.set_visible_child_name("Stack second")
stack.get_child_by_name("Stack second").get_first_child().connect(
    "clicked", lambda *_: stack.set_visible_child_name("Stack third"))
box.append(stack)

notebook = Gtk.Notebook(vexpand=True)
for page in ("Tab one", "Tab two"):
    notebook.append_page(Gtk.Button(label=page + " button"), Gtk.Label(label=page))
box.append(notebook)

window.set_child(box)
window.connect("close-request", lambda *_: loop.quit())
window.present()
loop.run()
