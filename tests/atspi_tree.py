# Prints what an AT-SPI2 client reads of the running dvrsetup: one line an object, in tree order,
# tab-separated: depth, role, name, states, each relation with its targets' names, the text of
# what has the text interface, the id, and the extents in its window ("x,y,w,h"). A line feed in
# a name or a text reads "\n".
# Waits up to SECONDS (the first argument, 10 by default) for the program to show on the bus.
import sys

import pyatspi

from atspi_common import find_app, role


def dump(obj, depth):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    relations = []
    for relation in obj.getRelationSet():
        kind = str(relation.getRelationType()).split("ATSPI_RELATION_")[-1].split(" ")[0]
        targets = [relation.getTarget(i).name for i in range(relation.getNTargets())]
        relations.append(kind.lower() + ":" + "|".join(targets))
    try:
        text = obj.queryText().getText(0, -1)
    except NotImplementedError:
        text = ""
    try:
        box = obj.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        extents = "%d,%d,%d,%d" % (box.x, box.y, box.width, box.height)
    except NotImplementedError:
        extents = ""
    print("\t".join([str(depth), role(obj), obj.name.replace("\n", "\\n"), ",".join(states),
                     " ".join(relations), text.replace("\n", "\\n"), obj.get_accessible_id(),
                     extents]))
    for child in obj:
        dump(child, depth + 1)


app = find_app(float(sys.argv[1]) if len(sys.argv) > 1 else 10)
if app is None:
    sys.exit(1)
dump(app, 0)
