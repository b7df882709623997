#!/usr/bin/env python3
"""A client of the desktop portal's RemoteDesktop interface, as a remote-desktop host
uses it: a session with keyboard and pointer and one monitor, started, then keys and
pointer motion put in. Checks the GNOME test desktop (scripts/gnome-session.sh) end to end.

  portal_remote_desktop.py [--token-file F] [--keys CODES] [--timeout S] [--no-input]

--token-file: the restore token is read from F (when it exists) and the new one written
there. --keys: evdev key codes pressed and released in order (default 30,48,46: a b c).
Prints one line per step ("started devices=3 streams=1 restored=yes|no", "input sent");
exits 0 when the session started, 2 when the request was refused or cancelled, 3 on a
timeout, 1 on other errors.
"""
import argparse
import os
import sys
import time

from gi.repository import Gio, GLib

BUS = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
RD = "org.freedesktop.portal.RemoteDesktop"
SC = "org.freedesktop.portal.ScreenCast"


class Portal:
    def __init__(self, timeout):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        self.timeout = timeout
        self.counter = 0

    def request(self, iface, method, args_before, options, sig):
        """Calls a method that answers through a Request object; returns its results."""
        self.counter += 1
        token = "zorvex%d_%d" % (os.getpid(), self.counter)
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (self.sender, token)
        loop = GLib.MainLoop()
        answer = {}

        def on_response(_c, _s, _p, _i, _sig, params):
            answer["code"], answer["results"] = params.unpack()
            loop.quit()

        # Subscribed before the call, so an answer that comes at once is not lost.
        sub = self.bus.signal_subscribe(BUS, "org.freedesktop.portal.Request", "Response",
                                        path, None, Gio.DBusSignalFlags.NO_MATCH_RULE, on_response)
        options = dict(options)
        options["handle_token"] = GLib.Variant("s", token)
        self.bus.call_sync(BUS, PATH, iface, method,
                           GLib.Variant(sig, tuple(args_before) + (options,)),
                           None, Gio.DBusCallFlags.NONE, -1, None)
        timer = GLib.timeout_add_seconds(self.timeout, loop.quit)
        loop.run()
        self.bus.signal_unsubscribe(sub)
        if "code" not in answer:
            print("%s: no answer in %d s" % (method, self.timeout), flush=True)
            # As a host that gives up does; xdg-desktop-portal-gnome 43.1 crashes on it.
            self.bus.call_sync(BUS, path, "org.freedesktop.portal.Request", "Close", None,
                               None, Gio.DBusCallFlags.NONE, -1, None)
            sys.exit(3)
        GLib.source_remove(timer)
        if answer["code"] != 0:
            print("%s: refused (response %d)" % (method, answer["code"]), flush=True)
            sys.exit(2)
        return answer["results"]

    def call(self, iface, method, sig, args):
        self.bus.call_sync(BUS, PATH, iface, method, GLib.Variant(sig, args),
                           None, Gio.DBusCallFlags.NONE, -1, None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--token-file")
    ap.add_argument("--keys", default="30,48,46")
    ap.add_argument("--timeout", type=int, default=30)
    ap.add_argument("--no-input", action="store_true")
    ap.add_argument("--no-warm-up", dest="warm_up", action="store_false",
                    help="no first move and Shift before the input that counts")
    ap.add_argument("--screencast", action="store_true",
                    help="a ScreenCast session (the screen only), not a RemoteDesktop one")
    ap.add_argument("--persist-sources", action="store_true",
                    help="persist_mode and restore_token with SelectSources, not SelectDevices")
    ap.add_argument("--hold", type=float, default=0.0, help="seconds to keep the session")
    a = ap.parse_args()
    p = Portal(a.timeout)
    s = GLib.Variant
    iface = SC if a.screencast else RD
    res = p.request(iface, "CreateSession", (), {"session_handle_token": s("s", "zorvexs%d" % os.getpid())}, "(a{sv})")
    session = res["session_handle"]
    restore = None
    if a.token_file and os.path.exists(a.token_file):
        restore = open(a.token_file).read().strip() or None
    persist = {"persist_mode": s("u", 2)}
    if restore:
        persist["restore_token"] = s("s", restore)
    devices = {"types": s("u", 3)}
    sources = {"types": s("u", 1), "multiple": s("b", False)}
    (sources if a.persist_sources or a.screencast else devices).update(persist)
    if not a.screencast:
        p.request(RD, "SelectDevices", (session,), devices, "(oa{sv})")
    p.request(SC, "SelectSources", (session,), sources, "(oa{sv})")
    res = p.request(iface, "Start", (session, ""), {}, "(osa{sv})")
    streams = res.get("streams", [])
    print("results: %s" % {k: v for k, v in res.items() if k != "restore_token"}, file=sys.stderr)
    print("started devices=%d streams=%d restored=%s" % (res.get("devices", 0), len(streams),
          "yes" if restore else "no"), flush=True)
    if a.token_file and res.get("restore_token"):
        with open(a.token_file, "w") as f:
            f.write(res["restore_token"])
    if not a.no_input and streams and not a.screencast:
        node, props = streams[0]
        w, h = props.get("size", (100, 100))
        # mutter makes its virtual pointer and keyboard at their first event, and a client
        # learns of them only then: that first event comes as part of the pointer's or
        # keyboard's enter, or is lost. So first a move and Shift, then a moment.
        if a.warm_up:
            p.call(RD, "NotifyPointerMotionAbsolute", "(oa{sv}udd)", (session, {}, node, 1, 1))
            for state in (1, 0):
                p.call(RD, "NotifyKeyboardKeycode", "(oa{sv}iu)", (session, {}, 42, state))
            time.sleep(0.5)
        # A move into the middle of the monitor, a click there (so the window under it has
        # the keyboard), then the keys.
        p.call(RD, "NotifyPointerMotionAbsolute", "(oa{sv}udd)", (session, {}, node, w / 2, h / 2))
        for state in (1, 0):
            p.call(RD, "NotifyPointerButton", "(oa{sv}iu)", (session, {}, 272, state))
        time.sleep(0.2)
        for code in (int(c) for c in a.keys.split(",") if c):
            for state in (1, 0):
                p.call(RD, "NotifyKeyboardKeycode", "(oa{sv}iu)", (session, {}, code, state))
                time.sleep(0.02)
        print("input sent", flush=True)
    time.sleep(a.hold)
    p.bus.call_sync(BUS, session, "org.freedesktop.portal.Session", "Close", None, None,
                    Gio.DBusCallFlags.NONE, -1, None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
