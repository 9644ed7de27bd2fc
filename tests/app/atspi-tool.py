#!/usr/bin/python3
# The program as a screen reader sees it, on the accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS.
#   atspi-tool.py dump               one line per object of the Vidolan application:
#                                    role|name|description|text|value|showing|extents (x,y,w,h on the screen)
#   atspi-tool.py press ROLE NAME    the first object of that role and name does its first action (a button's
#                                    press, a menu item's click); exit status 1 when there is none
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)
# An action that opens a modal dialog may answer only when it closes: do not wait for it.
Atspi.set_timeout(1000, 1500)


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "Vidolan":
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def describe(node):
    role = node.get_role_name()
    name = node.get_name() or ""
    text = ""
    iface = node.get_text_iface()
    if iface is not None:
        text = iface.get_text(0, iface.get_character_count())
    value = ""
    viface = node.get_value_iface()
    if viface is not None:
        value = "%g" % viface.get_current_value()
    showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
    box = ""
    try:
        e = node.get_extents(Atspi.CoordType.SCREEN)
        box = "%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)
    except Exception:
        pass
    flat = lambda s: (s or "").replace("\n", "\\n").replace("|", "/")
    return "%s|%s|%s|%s|%s|%s|%s" % (role, flat(name), flat(node.get_description()), flat(text), value,
                                     "showing" if showing else "hidden", box)


def main():
    app = application()
    if app is None:
        print("no Vidolan application on the accessibility bus", file=sys.stderr)
        return 1
    if sys.argv[1] == "dump":
        for node in walk(app):
            try:
                print(describe(node))
            except Exception:
                pass
        return 0
    if sys.argv[1] == "press":
        role, name = sys.argv[2], sys.argv[3]
        for node in walk(app):
            try:
                if node.get_role_name() == role and (node.get_name() or "") == name:
                    action = node.get_action_iface()
                    if action is not None:
                        try:
                            action.do_action(0)
                        except Exception:
                            pass  # a modal dialog keeps the answer back
                        return 0
            except Exception:
                pass
        print("no %s named %s" % (role, name), file=sys.stderr)
        return 1
    return 2


sys.exit(main())
