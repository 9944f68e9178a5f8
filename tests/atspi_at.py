# Prints what the running dvrsetup's window has at each point X,Y (window coordinates) named on
# the command line, as a screen reader's mouse review asks it: one line a point, "ROLE\tNAME".
import sys

import pyatspi

from atspi_common import find_app, role

app = find_app()
if app is None:
    sys.exit("dvrsetup is not on the bus")
frame = next(child for child in app if role(child) == "frame")
for point in sys.argv[1:]:
    x, y = (int(n) for n in point.split(","))
    found = frame.queryComponent().getAccessibleAtPoint(x, y, pyatspi.WINDOW_COORDS)
    print("%s\t%s" % (role(found), found.name) if found is not None else "none\t")
