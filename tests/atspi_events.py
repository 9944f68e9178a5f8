# Prints the focus, check, activation and text changes that the running dvrsetup tells over
# AT-SPI2 for SECONDS (the first argument): one line an event, "KIND DETAIL NAME" ("focused 1 OK",
# "activate 0 dvrsetup", "insert 26 Date&Time Sync.").
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402


def on_event(event):
    if event.source is not None and event.source.getApplication().name == "dvrsetup":
        print(event.type.split(":")[-1], event.detail1, event.source.name, flush=True)


pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused",
                                       "object:state-changed:checked", "window:activate",
                                       "window:deactivate", "object:text-changed")
print("listening", flush=True)
GLib.timeout_add(int(float(sys.argv[1]) * 1000), lambda: pyatspi.Registry.stop())
pyatspi.Registry.start()
