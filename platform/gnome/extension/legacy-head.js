// deskhand's GNOME Shell extension, the form GNOME Shell 43 and 44 load.
/* exported init */
const {Clutter, Gio, GLib, Meta, St} = imports.gi;
const Main = imports.ui.main;
const ExtensionUtils = imports.misc.extensionUtils;
