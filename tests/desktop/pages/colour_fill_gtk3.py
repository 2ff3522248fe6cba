#!/usr/bin/env python3
# A fullscreen GTK 3 window of one colour, for tests of screen pictures:
# red at first, then green, blue, red again at each SIGUSR1. Prints "ready"
# once it has drawn itself.
import signal, sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib

colours = [(1, 0, 0), (0, 1, 0), (0, 0, 1)]
at = [0]
window = Gtk.Window(title="dh-colour-fill")
area = Gtk.DrawingArea()
window.add(area)


def draw(_, cr):
    cr.set_source_rgb(*colours[at[0]])
    cr.paint()
    return False


def next_colour():
    at[0] = (at[0] + 1) % len(colours)
    area.queue_draw()
    return True


def drawn(*_):
    print("ready", flush=True)
    return False


area.connect("draw", draw)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", drawn)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, next_colour)
window.fullscreen()
window.show_all()
Gtk.main()
