#!/usr/bin/python3
"""Reads a running program's window over AT-SPI as a screen reader does and reports what it heard.

Usage: screen_reader.py <window title> <seconds> <ready file>

It waits for the application whose frame carries the title, follows the status line, the progress bars (value
and description) and the controls while the program runs, and listens to the text-changed events. Once an alert appears it reads
the alert's name and the whole text of its message, then presses Return through the accessibility registry
(the way a screen reader's own keyboard handling does) and goes on listening until the program has gone or
the time is up. Every observation is one JSON object per line on standard output. The ready file is made
once the reader listens: a program started after it sends every event the reader asked for.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

RETURN_KEYSYM = 0xFF0D

title = sys.argv[1]
seconds = float(sys.argv[2])
loop = GLib.MainLoop()
state = {"app": None, "frame": None, "heard": {}, "alert": False, "gone": False}


def report(**fields):
    print(json.dumps(fields, ensure_ascii=False), flush=True)


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def text_of(node):
    if node.get_text_iface() is None:
        return None
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def role(node):
    return node.get_role_name()


def find_frame():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        for frame in children(app):
            if frame.get_role() == Atspi.Role.FRAME and frame.get_name() == title:
                return app, frame
    return None, None


def once(key, seen, **fields):
    """Reports what is seen under a key the first time and whenever it changes."""
    if state["heard"].get(key) != seen:
        state["heard"][key] = seen
        report(**fields)


def actions(node):
    if node.get_action_iface() is None:
        return []
    return [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]


def read_alert(alert):
    report(kind="alert", role=role(alert), name=alert.get_name(), description=alert.get_description())
    for node in walk(alert):
        if node is alert:
            continue
        text = text_of(node)
        if text is not None and role(node) == "label" and node.get_name() != alert.get_name():
            report(kind="message", role=role(node), text=text)
            # Select the message's last word, as a user does to copy a digest, and read the selection back.
            start = text.rstrip().rfind(" ") + 1
            Atspi.Text.add_selection(node, start, len(text))
            selections = Atspi.Text.get_n_selections(node)
            chosen = Atspi.Text.get_selection(node, 0) if selections else None
            report(kind="selection", count=selections,
                   text=text[chosen.start_offset:chosen.end_offset] if chosen else None)
        if node.get_role() == Atspi.Role.PUSH_BUTTON:
            report(kind="alert-button", name=node.get_name(), actions=actions(node),
                   focusable=node.get_state_set().contains(Atspi.StateType.FOCUSABLE))
    # A person hears the alert out before pressing a key; events still on their way arrive meanwhile.
    GLib.timeout_add(1000, press_return)


def press_return():
    Atspi.generate_keyboard_event(RETURN_KEYSYM, None, Atspi.KeySynthType.SYM)
    report(kind="pressed", key="Return")
    # What follows is the program's end; listen a little longer, then stop.
    GLib.timeout_add(3000, loop.quit)
    return False


def poll():
    try:
        if state["frame"] is None:
            state["app"], state["frame"] = find_frame()
            if state["frame"] is None:
                return True
            report(kind="frame", role=role(state["frame"]), name=state["frame"].get_name())
        frame = state["frame"]
        status_seen = False
        for node in walk(frame):
            r = node.get_role()
            if r == Atspi.Role.ALERT and not state["alert"]:
                state["alert"] = True
                read_alert(node)
            elif r == Atspi.Role.LABEL and not state["alert"]:
                text = text_of(node)
                if text is None:
                    continue
                if text.startswith("Log: "):
                    once("log", text, kind="log", role=role(node), text=text)
                elif not status_seen:
                    status_seen = True  # the first label of the column is the status line
                    once("status", text, kind="status", role=role(node), name=node.get_name(), text=text)
            elif r == Atspi.Role.PROGRESS_BAR:
                value = Atspi.Value.get_current_value(node)
                description = node.get_description()
                once("bar:" + node.get_name(), (value, description), kind="progress", name=node.get_name(),
                     value=value, description=description, minimum=Atspi.Value.get_minimum_value(node),
                     maximum=Atspi.Value.get_maximum_value(node))
            elif r in (Atspi.Role.LINK, Atspi.Role.PUSH_BUTTON) and not state["alert"]:
                once("control:" + node.get_name(), True, kind="control", role=role(node), name=node.get_name(),
                     actions=actions(node), focusable=node.get_state_set().contains(Atspi.StateType.FOCUSABLE))
    except GLib.Error:
        pass  # the program went away between two calls
    except Exception as error:  # a fault of this reader: say so and stop
        print("screen reader: %r" % error, file=sys.stderr)
        loop.quit()
        return False
    return True


def on_text_inserted(event):
    source = event.source
    try:
        if source is not None and source.get_role() == Atspi.Role.LABEL:
            report(kind="text-changed", text=event.any_data)
    except GLib.Error:
        pass


listener = Atspi.EventListener.new(on_text_inserted)
listener.register("object:text-changed:insert")
open(sys.argv[3], "w").close()
GLib.timeout_add(50, poll)
GLib.timeout_add(int(seconds * 1000), loop.quit)
loop.run()
report(kind="end")
