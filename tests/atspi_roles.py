# The roles the tests name, by AT-SPI2's numbers: the names clients print change between
# releases ("push button" became "button"), the numbers do not.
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
