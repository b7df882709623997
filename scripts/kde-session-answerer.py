#!/usr/bin/env python3
"""Answers the KDE portal's screen-sharing dialog (a Qt window of xdg-desktop-portal-kde)
as a person would, for the headless KDE desktop of scripts/kde-session.sh, which starts it.

  kde-session-answerer.py [--answer-file F] [--default ANSWER]

What is done with a dialog is read from F when the dialog appears (one word; F missing or
empty: the default, accept):
  accept   choose the first screen (the first window when windows were asked for), press Share
  refuse   press Cancel
  ignore   leave it open (as at a desktop nobody sits at)
One line per dialog goes to stdout, for example
  dialog 1 "Screen Sharing": accept (restoring allowed)
and a line that starts with "error:" when the dialog did not look as expected.

The buttons are pressed through the accessibility bus. A screen is chosen by a click only
(its tile offers no action there), and a Wayland window does not know where it is: so a
KWin script moves the dialog to the top left corner, without a frame, and the click goes
in through the portal's RemoteDesktop interface, which KDE's back end grants without
asking.
"""
import argparse
import os
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# The tree walk and answering loop of the GNOME desktop's answerer (copied beside this one
# by kde-session.sh).
from portal_dialog_answerer import answer_dialogs, children, find_all, has_state, name  # noqa: E402

# get_action_name's successor is hidden behind Accessible.get_name in Python.
warnings.filterwarnings("ignore", category=DeprecationWarning)

APP = "xdg-desktop-portal-kde"
ANSWERS = ("accept", "refuse", "ignore")
# The tile that makes a new output instead of sharing one.
NEW_OUTPUT = "New Virtual Output"
PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
RD = "org.freedesktop.portal.RemoteDesktop"
SC = "org.freedesktop.portal.ScreenCast"
BTN_LEFT = 272

# Puts every portal dialog (its title starts with the dialog's own) at 0,0 without a frame,
# so that the places the accessibility bus gives (relative to the window) are the screen's.
PLACE_SCRIPT = """
var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++) {
  var c = cs[i];
  if (c.caption.indexOf(%s) === 0) {
    c.noBorder = true;
    c.frameGeometry = {x: 0, y: 0, width: c.frameGeometry.width, height: c.frameGeometry.height};
  }
}
"""


def button(dialog, label):
    return next(find_all(dialog, lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and name(a) == label), None)


def press(acc):
    for i in range(acc.get_n_actions()):
        if acc.get_action_name(i) == "Press":
            return acc.do_action(i)
    return False


def dialogs():
    for app in children(Atspi.get_desktop(0)):
        if name(app) == APP:
            for win in children(app):
                if button(win, "Share") is not None:
                    yield win


def screen_tiles(dialog):
    """The tiles to choose from (screens, or windows for a window cast), the new-output tile left out."""
    tiles = []
    for item in find_all(dialog, lambda a: a.get_role() == Atspi.Role.LIST_ITEM):
        labels = [name(c) for c in find_all(item, lambda a: a.get_role() == Atspi.Role.LABEL)]
        if NEW_OUTPUT not in labels and has_state(item, Atspi.StateType.SHOWING):
            tiles.append(item)
    return tiles


class Portal:
    """The calls of the desktop portal the click needs."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        self.counter = 0

    def request(self, iface, method, args, options, sig, timeout=10):
        self.counter += 1
        token = "kdeanswer%d_%d" % (os.getpid(), self.counter)
        path = "%s/request/%s/%s" % (PORTAL_PATH, self.sender, token)
        loop = GLib.MainLoop()
        answer = {}

        def on_response(_c, _s, _p, _i, _sig, params):
            answer["code"], answer["results"] = params.unpack()
            loop.quit()

        sub = self.bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", path, None,
                                        Gio.DBusSignalFlags.NO_MATCH_RULE, on_response)
        options = dict(options, handle_token=GLib.Variant("s", token))
        try:
            self.bus.call_sync(PORTAL, PORTAL_PATH, iface, method, GLib.Variant(sig, tuple(args) + (options,)),
                               None, Gio.DBusCallFlags.NONE, -1, None)
            timer = GLib.timeout_add_seconds(timeout, loop.quit)
            loop.run()
            if "code" in answer:
                GLib.source_remove(timer)
        finally:
            self.bus.signal_unsubscribe(sub)
        if answer.get("code") != 0:
            raise RuntimeError("%s.%s: %s" % (iface, method, "no answer" if not answer else
                                                "response %d" % answer["code"]))
        return answer["results"]

    def call(self, iface, method, sig, args, path=PORTAL_PATH):
        self.bus.call_sync(PORTAL, path, iface, method, GLib.Variant(sig, args) if sig else None, None,
                           Gio.DBusCallFlags.NONE, -1, None)

    def click(self, x, y):
        """A left click at x, y of the first screen, through a RemoteDesktop session."""
        v = GLib.Variant
        session = self.request(RD, "CreateSession", (), {"session_handle_token": v("s", "kdeanswer%d" % os.getpid())},
                               "(a{sv})")["session_handle"]
        try:
            self.request(RD, "SelectDevices", (session,), {"types": v("u", 2)}, "(oa{sv})")
            self.request(SC, "SelectSources", (session,), {"types": v("u", 1), "multiple": v("b", False)}, "(oa{sv})")
            streams = self.request(RD, "Start", (session, ""), {}, "(osa{sv})").get("streams", [])
            if not streams:
                raise RuntimeError("the RemoteDesktop session has no screen to click on")
            self.call(RD, "NotifyPointerMotionAbsolute", "(oa{sv}udd)", (session, {}, streams[0][0], x, y))
            for state in (1, 0):
                time.sleep(0.05)
                self.call(RD, "NotifyPointerButton", "(oa{sv}iu)", (session, {}, BTN_LEFT, state))
        finally:
            self.call("org.freedesktop.portal.Session", "Close", None, None, path=session)


def place_dialogs(bus, title):
    """Moves the dialogs titled TITLE... to 0,0 without a frame (a KWin script)."""
    with tempfile.NamedTemporaryFile("w", suffix=".js", dir=os.environ.get("XDG_RUNTIME_DIR"), delete=False) as f:
        f.write(PLACE_SCRIPT % ('"%s"' % title.replace("\\", "\\\\").replace('"', '\\"')))
        script = f.name
    plugin = "zorvex_place_%d" % os.getpid()
    kwin = ("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting")
    try:
        bus.call_sync(*kwin, "unloadScript", GLib.Variant("(s)", (plugin,)), None, Gio.DBusCallFlags.NONE, -1, None)
        bus.call_sync(*kwin, "loadScript", GLib.Variant("(ss)", (script, plugin)), None,
                      Gio.DBusCallFlags.NONE, -1, None)
        bus.call_sync(*kwin, "start", None, None, Gio.DBusCallFlags.NONE, -1, None)
        time.sleep(0.3)  # KWin runs it from its own loop
        bus.call_sync(*kwin, "unloadScript", GLib.Variant("(s)", (plugin,)), None, Gio.DBusCallFlags.NONE, -1, None)
    finally:
        os.unlink(script)


def choose_screen(portal, dialog):
    """Clicks the first screen's tile unless one is chosen; True once one is."""
    for _ in range(50):  # the tiles come a moment after the window
        tiles = screen_tiles(dialog)
        if tiles:
            break
        time.sleep(0.1)
    else:
        return False
    if any(has_state(t, Atspi.StateType.CHECKED) for t in tiles):
        return True
    place_dialogs(portal.bus, name(dialog))
    for _ in range(3):  # the move may land after the first click
        box = tiles[0].get_extents(Atspi.CoordType.SCREEN)
        portal.click(box.x + box.width / 2, box.y + box.height / 2)
        for _ in range(10):
            if has_state(tiles[0], Atspi.StateType.CHECKED):
                return True
            time.sleep(0.1)
    return False


def answer(portal, dialog, what):
    """Does WHAT with DIALOG; returns the line to log."""
    if what == "ignore":
        return "ignore (left open)"
    if what == "refuse":
        press(button(dialog, "Cancel"))
        return "refuse"
    if not choose_screen(portal, dialog):
        return "error: no screen could be chosen in the dialog"
    # "Allow restoring on future sessions" (a screen cast that asked to be restored) is left
    # as the dialog offers it: on.
    restore = next(find_all(dialog, lambda a: a.get_role() == Atspi.Role.CHECK_BOX and
                            name(a).startswith("Allow restoring")), None)
    note = "screen only" if restore is None else \
        "restoring %s" % ("allowed" if has_state(restore, Atspi.StateType.CHECKED) else "not allowed")
    if not press(button(dialog, "Share")):
        return "error: Share could not be pressed"
    return "accept (%s)" % note


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--answer-file")
    ap.add_argument("--default", default="accept", choices=ANSWERS)
    ap.add_argument("--interval", type=float, default=0.1)
    a = ap.parse_args()
    portal = Portal()
    # The portal's back end notifies (a remote-control session started); with nobody
    # owning the notifications' name D-Bus would start Plasma's waiter for it, which
    # outlives the session. Owned here, the notifications go nowhere.
    portal.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)), None,
                         Gio.DBusCallFlags.NONE, -1, None)

    def answer_one(d, what):
        return "error: unknown answer '%s'" % what if what not in ANSWERS else answer(portal, d, what)

    answer_dialogs(APP, dialogs, answer_one, a.answer_file, a.default, a.interval)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
