# A combo box drawn as LibreOffice draws its own in its GTK 3 dialogs: the
# combo box itself hidden, beside its hidden entry, with a toggle button
# that shows and pops the list up (its pressed state is the list's); the
# label is linked to the hidden combo box. Beside it, a toggle button of
# its own ("Bold"), which stays one.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "dh-combo-button")
grid = Gtk.Grid(column_spacing=8, row_spacing=8, margin=12)
label = Gtk.Label(label="_Character set:", use_underline=True)
box = Gtk.Box()
entry = Gtk.Entry(no_show_all=True)
combo = Gtk.ComboBoxText(no_show_all=True)
for charset in ["Western Europe (ASCII/US)", "Unicode (UTF-8)"]:
    combo.append_text(charset)
combo.set_active(1)
label.set_mnemonic_widget(combo)
button = Gtk.ToggleButton()
button.set_size_request(240, 30)
for part in (entry, combo, button):
    box.pack_start(part, True, True, 0)
grid.attach(label, 0, 0, 1, 1)
grid.attach(box, 1, 0, 1, 1)
grid.attach(Gtk.Label(label="Style:"), 0, 1, 1, 1)
grid.attach(Gtk.ToggleButton(label="Bold"), 1, 1, 1, 1)
window.add(grid)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
