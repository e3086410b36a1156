#!/usr/bin/python3
# An independent XDND peer for the backend's tests, on GTK 3: a drop target
# that prints what it receives, or a drag source of the files it is given.
# Usage: dnd_peer.py target X Y | dnd_peer.py source X Y FILE...
# Lines on standard output: "ready", then "uri URI" / "action NAME" (target)
# or "failed RESULT" / "end" (source).
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


def main():
    mode, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    files = sys.argv[4:]
    window = Gtk.Window(title="dnd peer " + mode)
    window.set_default_size(200, 200)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label=mode))
    window.add(box)
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]
    if mode == "target":
        box.drag_dest_set(Gtk.DestDefaults.ALL, targets, Gdk.DragAction.COPY)

        def received(widget, context, px, py, data, info, time):
            for uri in data.get_uris():
                say("uri " + uri)
            say("action " + context.get_selected_action().value_nicks[0])
            GLib.timeout_add(300, Gtk.main_quit)

        box.connect("drag-data-received", received)
    else:
        box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)

        def data_get(widget, context, data, info, time):
            data.set_uris([GLib.filename_to_uri(f, None) for f in files])

        def failed(widget, context, result):
            say("failed " + result.value_nick)
            return False

        def ended(widget, context):
            say("end")
            GLib.timeout_add(300, Gtk.main_quit)

        box.connect("drag-data-get", data_get)
        box.connect("drag-failed", failed)
        box.connect("drag-end", ended)
    window.connect("map-event", lambda *a: GLib.timeout_add(200, lambda: say("ready")))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.timeout_add(30000, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
