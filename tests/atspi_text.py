# Reads the text of one object of the running dvrsetup as a screen reader does: the object named
# by the first argument, "ROLE:NAME"; then one line a query named on the command line,
# "QUERY<tab>ANSWER", or "QUERY<tab>error NAME" for an error the program answers.
#   count, caret, selections, defaults     the character count, the caret, the selections' count,
#                                          the default attributes
#   text:FROM:TO                           the text between two offsets
#   at|before|after:OFFSET:BOUNDARY        the unit at, before or after an offset: TEXT START END
#   string:OFFSET:GRANULARITY              the string at an offset: TEXT START END
#   char:OFFSET                            the character at an offset
#   selection:N, attributes:OFFSET, run:OFFSET
#   box:OFFSET, range:FROM:TO, extents     a character's box, a range's and the object's,
#                                          "X,Y,W,H" in its window
#   point:X:Y                              the offset at a point of its window
#   boxes                                  "ok" when each character's box follows the one before
#                                          it on its line, lies in the text's box, and is where
#                                          the character at its middle is found
#   raw:INTERFACE.METHOD:VARIANT           a call sent as it is, its arguments a GVariant text,
#                                          on any object: its answer's values
# With --digits before the name each digit of a text answered reads 9: the clock's time changes.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

from atspi_common import find_app, role  # noqa: E402

BOUNDARIES = {
    "char": pyatspi.TEXT_BOUNDARY_CHAR,
    "word_start": pyatspi.TEXT_BOUNDARY_WORD_START,
    "word_end": pyatspi.TEXT_BOUNDARY_WORD_END,
    "sentence_start": pyatspi.TEXT_BOUNDARY_SENTENCE_START,
    "sentence_end": pyatspi.TEXT_BOUNDARY_SENTENCE_END,
    "line_start": pyatspi.TEXT_BOUNDARY_LINE_START,
    "line_end": pyatspi.TEXT_BOUNDARY_LINE_END,
}
GRANULARITIES = {
    "char": Atspi.TextGranularity.CHAR,
    "word": Atspi.TextGranularity.WORD,
    "sentence": Atspi.TextGranularity.SENTENCE,
    "line": Atspi.TextGranularity.LINE,
    "paragraph": Atspi.TextGranularity.PARAGRAPH,
}
WINDOW = pyatspi.WINDOW_COORDS

args = sys.argv[1:]
digits = args[:1] == ["--digits"]
if digits:
    args = args[1:]
wanted_role, _, wanted_name = args[0].partition(":")


def shown(text):
    text = text.replace("\n", "\\n")
    return "".join("9" if digits and c.isdigit() else c for c in text)


def find(obj):
    for child in obj:
        if role(child) == wanted_role and child.name == wanted_name:
            return child
        found = find(child)
        if found is not None:
            return found
    return None


def box(b):
    return "%d,%d,%d,%d" % tuple(b)


# pyatspi gives attributes as a string, a list or a dictionary, by the call.
def attributes(a):
    return str(a) if a else "none"


def boxes(text):
    wx, wy, ww, wh = text.getRangeExtents(0, text.characterCount, WINDOW)
    previous = None
    for k in range(text.characterCount):
        x, y, w, h = text.getCharacterExtents(k, WINDOW)
        if previous is not None and y == previous[1] and x != previous[0] + previous[2]:
            return "%d: %s after %s" % (k, box((x, y, w, h)), box(previous))
        if not (wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh):
            return "%d: %s outside %s" % (k, box((x, y, w, h)), box((wx, wy, ww, wh)))
        if w > 0:
            found = text.getOffsetAtPoint(x + w // 2, y + h // 2, WINDOW)
            if found != k:
                return "%d: its middle is %d's" % (k, found)
        previous = (x, y, w, h)
    return "ok"


a11y = None


def raw(obj, what):
    global a11y
    method, _, value = what.partition(":")
    interface, _, member = method.rpartition(".")
    if a11y is None:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                    None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000,
                                    None).unpack()[0]
        a11y = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    arguments = GLib.Variant.parse(None, value, None, None) if value else None
    reply = a11y.call_sync(obj.app.bus_name, obj.path,
                           "org.a11y.atspi." + interface, member, arguments, None,
                           Gio.DBusCallFlags.NONE, 10000, None)
    return "\t".join(shown(v) if isinstance(v, str) else str(v) for v in reply.unpack())


def answer(obj, text, query):
    kind, _, rest = query.partition(":")
    parts = rest.split(":")
    if kind == "count":
        return str(text.characterCount)
    if kind == "caret":
        return str(text.caretOffset)
    if kind == "selections":
        return str(text.getNSelections())
    if kind == "defaults":
        return attributes(text.getDefaultAttributes())
    if kind == "text":
        return shown(text.getText(int(parts[0]), int(parts[1])))
    if kind in ("at", "before", "after"):
        call = {"at": text.getTextAtOffset, "before": text.getTextBeforeOffset,
                "after": text.getTextAfterOffset}[kind]
        got, start, end = call(int(parts[0]), BOUNDARIES[parts[1]])
        return "%s\t%d\t%d" % (shown(got), start, end)
    if kind == "string":
        r = Atspi.Text.get_string_at_offset(obj, int(parts[0]), GRANULARITIES[parts[1]])
        return "%s\t%d\t%d" % (shown(r.content), r.start_offset, r.end_offset)
    if kind == "char":
        return shown(chr(text.getCharacterAtOffset(int(parts[0]))))
    if kind == "selection":
        return "%d\t%d" % text.getSelection(int(parts[0]))
    if kind in ("attributes", "run"):
        if kind == "attributes":
            got, start, end = text.getAttributes(int(parts[0]))
        else:
            got, start, end = text.getAttributeRun(int(parts[0]), False)
        return "%s\t%d\t%d" % (attributes(got), start, end)
    if kind == "box":
        return box(text.getCharacterExtents(int(parts[0]), WINDOW))
    if kind == "range":
        return box(text.getRangeExtents(int(parts[0]), int(parts[1]), WINDOW))
    if kind == "extents":
        return box(obj.queryComponent().getExtents(WINDOW))
    if kind == "point":
        return str(text.getOffsetAtPoint(int(parts[0]), int(parts[1]), WINDOW))
    if kind == "boxes":
        return boxes(text)
    if kind == "raw":
        return raw(obj, rest)
    return "unknown query"


app = find_app()
if app is None:
    sys.exit("dvrsetup is not on the bus")
obj = find(app)
if obj is None:
    sys.exit("no " + args[0])
try:
    text = obj.queryText()
except NotImplementedError:
    text = None  # for raw calls
for query in args[1:]:
    try:
        result = answer(obj, text, query)
    except GLib.Error as error:
        result = "error " + (Gio.DBusError.get_remote_error(error) or error.message)
    print("%s\t%s" % (query, result), flush=True)
