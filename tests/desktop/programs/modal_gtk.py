# A GTK 3 window whose button runs a modal dialog (gtk_dialog_run): the
# dialog's loop runs inside whatever pressed the button. Each time the dialog
# closes it prints what it was closed with and the text of its field.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title = sys.argv[1] if len(sys.argv) > 1 else "dh-modal-gtk"
window = Gtk.Window(title=title)
window.set_default_size(320, 120)
window.connect("destroy", Gtk.main_quit)
button = Gtk.Button(label="Open dialog")
window.add(button)


def open_dialog(_button):
    dialog = Gtk.Dialog(title=title + " dialog", transient_for=window, modal=True)
    dialog.add_button("Cancel", Gtk.ResponseType.CANCEL)
    dialog.add_button("OK", Gtk.ResponseType.OK)
    field = Gtk.Entry()
    dialog.get_content_area().add(field)
    dialog.show_all()
    response = dialog.run()
    print("closed", int(response), field.get_text(), flush=True)
    dialog.destroy()


button.connect("clicked", open_dialog)
window.show_all()
Gtk.main()
