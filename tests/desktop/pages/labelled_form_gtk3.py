# A GTK 3 form whose combo box stands beside its label, not linked to it (as
# a file chooser's "File type:"), one whose label is linked (a mnemonic), and
# one whose model's first text is an id, not the text it shows (GTK names the
# combo box after that id).
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "dh-labelled-gtk3")
grid = Gtk.Grid(column_spacing=8, row_spacing=8, margin=12)
grid.attach(Gtk.Label(label="File type:"), 0, 0, 1, 1)
kinds = Gtk.ComboBoxText()
for kind in ["ODF Spreadsheet (.ods)", "Text CSV (.csv)"]:
    kinds.append_text(kind)
kinds.set_active(0)
grid.attach(kinds, 1, 0, 1, 1)
linked = Gtk.Label(label="_Units:", use_underline=True)
units = Gtk.ComboBoxText()
for unit in ["Centimetres", "Inches"]:
    units.append_text(unit)
units.set_active(1)
linked.set_mnemonic_widget(units)
grid.attach(linked, 0, 1, 1, 1)
grid.attach(units, 1, 1, 1, 1)
grid.attach(Gtk.Label(label="Canvas"), 0, 2, 1, 1)
looks = Gtk.ListStore(str, str)
looks.append(["light", "Default"])
looks.append(["dark", "Dark grey"])
canvas = Gtk.ComboBox(model=looks, id_column=0)
shown = Gtk.CellRendererText()
canvas.pack_start(shown, True)
canvas.add_attribute(shown, "text", 1)
canvas.set_active_id("light")
grid.attach(canvas, 1, 2, 1, 1)
window.add(grid)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
