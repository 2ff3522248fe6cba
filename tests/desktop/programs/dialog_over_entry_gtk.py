# A GTK 3 window with a text field and, over it, a dialog that Escape
# closes: once the dialog has gone, the window manager gives the focus back
# to the window and its field, and what is typed next belongs there.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

title = sys.argv[1] if len(sys.argv) > 1 else "dh-dialog-over-entry"
window = Gtk.Window(title=title)
window.set_default_size(320, 80)
window.connect("destroy", Gtk.main_quit)
field = Gtk.Entry()
window.add(field)


def open_dialog():
    dialog = Gtk.Dialog(title=title + " dialog", transient_for=window)
    dialog.add_button("Close", Gtk.ResponseType.CLOSE)
    dialog.get_content_area().add(Gtk.Label(label="Escape closes this"))
    dialog.connect("response", lambda d, _response: d.destroy())
    dialog.show_all()
    return False


window.show_all()
GLib.timeout_add(300, open_dialog)
Gtk.main()
