# Works the running dvrsetup through AT-SPI2 as automation tools and switch users do: performs
# the "click" action of each object named on the command line ("PANEL/OPTION" for a group's
# radio button, or a push button's name), in turn.
import sys
import time


from atspi_common import find_app, role as role_of


def find(obj, path):
    panel, _, name = path.rpartition("/")
    for child in obj:
        role = role_of(child)
        if panel and role == "panel" and child.name == panel:
            return find(child, name)
        if not panel and child.name == name and role in ("push button", "radio button"):
            return child
        found = find(child, path) if role in ("frame", "alert") else None
        if found is not None:
            return found
    return None


app = find_app()
if app is None:
    sys.exit("dvrsetup is not on the bus")
for target in sys.argv[1:]:
    obj = find(app, target)
    if obj is None:
        sys.exit("no " + target)
    action = obj.queryAction()
    if action.getName(0) != "click" or not action.doAction(0):
        sys.exit("cannot click " + target)
    time.sleep(0.2)
