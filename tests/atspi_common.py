# What the AT-SPI2 scripts share: the running dvrsetup found on the bus, and the roles the tests
# name, by AT-SPI2's numbers: the names clients print change between
# releases ("push button" became "button"), the numbers do not.
import time

import pyatspi

NAMES = {
    pyatspi.ROLE_ALERT: "alert",
    pyatspi.ROLE_APPLICATION: "application",
    pyatspi.ROLE_FRAME: "frame",
    pyatspi.ROLE_IMAGE: "image",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_LINK: "link",
    pyatspi.ROLE_PANEL: "panel",
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_RADIO_BUTTON: "radio button",
    pyatspi.ROLE_TEXT: "text",
}


def role(obj):
    return NAMES.get(obj.getRole(), obj.getRoleName())


def find_app(seconds=10):
    """The running dvrsetup, once it shows on the bus within `seconds`; else None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "dvrsetup":
                return app
        time.sleep(0.2)
    return None
