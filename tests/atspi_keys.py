# Listens to keys as a screen reader does, for SECONDS (the first argument): the registry shows
# it each key a program hands it before the program acts on it. Prints "press NAME" or
# "release NAME" for each, and takes for itself the keys named after SECONDS, which the program
# must then leave alone. Prints "listening" once it listens.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

taken = set(sys.argv[2:])


def on_key(event):
    kind = "press" if event.type == pyatspi.KEY_PRESSED_EVENT else "release"
    print(kind, event.event_string, flush=True)
    return event.event_string in taken


pyatspi.Registry.registerKeystrokeListener(on_key, mask=pyatspi.allModifiers(),
                                           kind=(pyatspi.KEY_PRESSED_EVENT,
                                                 pyatspi.KEY_RELEASED_EVENT),
                                           synchronous=True, preemptive=True)
print("listening", flush=True)
GLib.timeout_add(int(float(sys.argv[1]) * 1000), lambda: pyatspi.Registry.stop())
pyatspi.Registry.start()
