# GTK 4 widgets as GTK 4 names them: a button labelled by its own label
# child by that label twice over (its text, then the names of what labels
# it), and what has no label by its class (an entry, a text view, its scroll
# bars).
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

loop = GLib.MainLoop()
window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "dh-named-gtk4", default_width=400, default_height=300)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
# As GTK 4 applications build their key pads (from a builder file, with
# the button's accessible label and its relation to its label given).
button = Gtk.Builder.new_from_string("""<interface><object class="GtkButton" id="button">
  <child><object class="GtkLabel" id="digit"><property name="label">1</property></object></child>
  <accessibility><property name="label">1</property><relation name="labelled-by">digit</relation></accessibility>
</object></interface>""", -1).get_object("button")
box.append(button)
box.append(Gtk.Entry())
scrolled = Gtk.ScrolledWindow(vexpand=True, vscrollbar_policy=Gtk.PolicyType.ALWAYS)
view = Gtk.TextView()
view.get_buffer().set_text("\n".join("line %d" % i for i in range(100)))
scrolled.set_child(view)
box.append(scrolled)
window.set_child(box)
window.connect("close-request", lambda *_: loop.quit())
window.present()
loop.run()
