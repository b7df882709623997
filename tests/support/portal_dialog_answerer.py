#!/usr/bin/env python3
"""Answers the GNOME portal's screen-sharing and remote-desktop dialog (a GTK 4 window of
xdg-desktop-portal-gnome) as a person would, through the accessibility bus (AT-SPI): the
first monitor chosen, remote interaction allowed, Share pressed. For tests on the headless
GNOME desktop of scripts/gnome-session.sh, which starts it.

  portal_dialog_answerer.py [--answer-file F] [--default ANSWER]

What is done with a dialog is read from F when the dialog appears (one word; F missing or
empty: the default, accept):
  accept       choose the first monitor, allow remote interaction, press Share
  accept-view  the same without remote interaction (the viewer may only watch)
  refuse       press Cancel
  ignore       leave it open (as at a desktop nobody sits at)
One line per dialog goes to stdout, for example
  dialog 1 "Remote desktop": accept (remote interaction on)
and a line that starts with "error:" when the dialog did not look as expected.
"""
import argparse
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

APP = "xdg-desktop-portal-gnome"
ANSWERS = ("accept", "accept-view", "refuse", "ignore")


def children(acc):
    for i in range(acc.get_child_count()):
        c = acc.get_child_at_index(i)
        if c is not None:
            yield c


def find_all(acc, pred, depth=0):
    # The dialog is about 15 levels deep; a bound keeps a broken tree from looping.
    if depth > 40:
        return
    if pred(acc):
        yield acc
    for c in children(acc):
        yield from find_all(c, pred, depth + 1)


def role(acc):
    return acc.get_role()


def name(acc):
    return acc.get_name() or ""


def has_state(acc, state):
    return acc.get_state_set().contains(state)


def button(dialog, label):
    # GTK names a button by its mnemonic and its label ("_Share Share").
    for b in find_all(dialog, lambda a: role(a) == Atspi.Role.PUSH_BUTTON):
        if label in name(b).replace("_", "").split():
            return b
    return None


def press(acc):
    acc.do_action(0)


def choose_monitor(dialog):
    """Selects the first monitor row unless one is selected; True when one is."""
    # The monitors' rows; the remote-interaction switch sits in a row of its own.
    rows = [r for r in find_all(dialog, lambda a: role(a) == Atspi.Role.LIST_ITEM)
            if next(find_all(r, lambda a: role(a) == Atspi.Role.CHECK_BOX), None) is None]
    if not rows:
        return False
    if any(has_state(r, Atspi.StateType.SELECTED) for r in rows):
        return True
    lists = [p for p in [rows[0].get_parent()] if p is not None]
    for lst in lists:
        try:
            lst.select_child(0)
        except Exception:
            rows[0].grab_focus()
    time.sleep(0.2)
    return any(has_state(r, Atspi.StateType.SELECTED) for r in rows)


def check_box(dialog, label):
    for box in find_all(dialog, lambda a: role(a) == Atspi.Role.CHECK_BOX):
        if name(box) == label:
            return box
    return None


def set_interaction(dialog, on):
    """The "Allow remote interaction" switch (only in a remote-desktop dialog); returns
    its state, or None when the dialog has none."""
    box = check_box(dialog, "Allow remote interaction")
    if box is None:
        return None
    if has_state(box, Atspi.StateType.CHECKED) != on:
        press(box)
        for _ in range(20):  # the state follows the toggle a moment later
            if has_state(box, Atspi.StateType.CHECKED) == on:
                break
            time.sleep(0.05)
    return has_state(box, Atspi.StateType.CHECKED)


def read_answer(path, default):
    if path:
        try:
            with open(path) as f:
                word = f.read().strip()
            if word:
                return word
        except OSError:
            pass
    return default


def dialogs():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if name(app) != APP:
            continue
        for win in children(app):
            if button(win, "Share") is not None:
                yield win


def answer(dialog, what):
    """Does WHAT with DIALOG; returns the line to log."""
    if what == "ignore":
        return "ignore (left open)"
    if what == "refuse":
        press(button(dialog, "Cancel"))
        return "refuse"
    if not choose_monitor(dialog):
        return "error: no monitor to choose in the dialog"
    interaction = set_interaction(dialog, what == "accept")
    share = button(dialog, "Share")
    if not has_state(share, Atspi.StateType.SENSITIVE):
        return "error: Share cannot be pressed (nothing chosen?)"
    # "Remember this selection" (a screen cast that asked to be restored) is left as the
    # dialog offers it: on.
    remember = check_box(dialog, "Remember this selection")
    notes = []
    if interaction is not None:
        notes.append("remote interaction %s" % ("on" if interaction else "off"))
    if remember is not None:
        notes.append("remember %s" % ("on" if has_state(remember, Atspi.StateType.CHECKED) else "off"))
    press(share)
    return "%s (%s)" % (what, ", ".join(notes) or "screen only")


def answer_dialogs(app, find, answer_one, answer_file, default, interval):
    """Answers each dialog of app that find() yields once, as answer_file says when it appears (else
    default), with answer_one(dialog, what); one line per dialog. Runs until killed."""
    seen = []  # dialogs left open, so that each is reported once
    count = 0
    print("answering %s dialogs" % app, flush=True)
    while True:
        try:
            current = list(find())
        except Exception as e:  # the portal's back end went away while we looked
            print("note: %s" % e, flush=True)
            current = []
        seen = [d for d in seen if d in current]
        for d in current:
            if d in seen:
                continue
            count += 1
            title = name(d)  # before the answer closes it
            what = read_answer(answer_file, default)
            try:
                line = answer_one(d, what)
            except Exception as e:
                line = "error: %s" % e
            print('dialog %d "%s": %s' % (count, title, line), flush=True)
            seen.append(d)
        time.sleep(interval)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--answer-file")
    ap.add_argument("--default", default="accept", choices=ANSWERS)
    ap.add_argument("--interval", type=float, default=0.1)
    a = ap.parse_args()

    def answer_one(d, what):
        return "error: unknown answer '%s'" % what if what not in ANSWERS else answer(d, what)

    answer_dialogs(APP, dialogs, answer_one, a.answer_file, a.default, a.interval)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
