# GTK 3 widgets whose menus and lists open in pop-up windows of their own,
# for the desktop tests: a menu bar over a green text area, a combo box, and
# a menu button whose menu also hangs from an item of a menu bar that is
# never shown (GTK then takes the items' showing from that item: they are
# visible only, while on screen).
#
#   python3 gtk3_popups.py TITLE
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk


def menu(*labels):
    m = Gtk.Menu()
    for label in labels:
        m.append(Gtk.MenuItem(label=label))
    m.show_all()
    return m


window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "dh-gtk3-popups")
window.set_default_size(420, 360)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)

bar = Gtk.MenuBar()
file_item = Gtk.MenuItem(label="File")
file_item.set_submenu(menu("New", "Open", "Save", "Save As", "Print", "Quit"))
bar.append(file_item)
box.pack_start(bar, False, False, 0)

row = Gtk.Box(spacing=6)
combo = Gtk.ComboBoxText()
for name in ("Ocelot", "Margay", "Serval", "Caracal"):
    combo.append_text(name)
combo.set_active(0)
row.pack_start(combo, False, False, 0)

# The menu is the hidden item's submenu first; the button pops it up all
# the same (GTK warns that it is attached already).
hidden = Gtk.MenuBar()
hidden.set_no_show_all(True)
actions_item = Gtk.MenuItem(label="Actions")
actions = menu("Preferences", "Import", "Export", "About")
actions_item.set_submenu(actions)
hidden.append(actions_item)
button = Gtk.MenuButton(label="Actions")
button.set_popup(actions)
row.pack_start(button, False, False, 0)
box.pack_start(row, False, False, 0)
box.pack_start(hidden, False, False, 0)

# Green, so that a picture of the window tells the menu over it apart.
css = Gtk.CssProvider()
css.load_from_data(b"textview text { background-color: #00ff00; }")
Gtk.StyleContext.add_provider_for_screen(window.get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
text = Gtk.TextView()
text.get_buffer().set_text("A text area below the menus.")
box.pack_start(text, True, True, 0)

window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
