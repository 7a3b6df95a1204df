"""Reads the program over the desktop's accessibility bus (AT-SPI), as a screen reader does, for
the end-to-end suite. It runs under a Python that has pyatspi (Debian's python3-pyatspi), as a
process of its own, and answers requests: one JSON object a line on standard input, one JSON
object a line on standard output.

    {"op": "tree", "window": NAME}                     the window: role, name, description,
                                                       states, actions, value, text, children
    {"op": "do", "window": NAME, "path": [I, ...], "action": ACTION}
    {"op": "set", "window": NAME, "path": [I, ...], "value": NUMBER}
    {"op": "wait", "event": TYPE, "role": ROLE, "name": NAME, "timeout": SECONDS}
                                                       an event heard since the start

A window is a top-level child of the application named APP (the first argument) with that
name; the path goes down from it by child indexes. A request that cannot be met answers
{"error": WHY}. Every wait has a bound.

It says {"listening": true} once it listens for events, before any request: a program learns
which events anyone listens for when it joins the accessibility bus, so the program is to be
started after that.
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib

APP_WAIT = 20.0
WINDOW_WAIT = 10.0
# What a screen reader follows: focus, selection and check states, values, text, windows.
EVENTS = ["object:state-changed", "object:property-change:accessible-value", "object:text-changed",
          "object:children-changed", "window"]

heard = []


def listen(event):
    try:
        source = event.source
        heard.append({"event": event.type, "detail": event.detail1,
                      "role": source.getRoleName() if source else "", "name": source.name if source else ""})
    except Exception:  # noqa: BLE001 - a source gone by now is simply not recorded
        pass


def pump(seconds):
    """Lets the bus's messages in, events among them."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def wait_for(find, timeout):
    deadline = time.monotonic() + timeout
    while True:
        found = find()
        if found is not None or time.monotonic() >= deadline:
            return found
        pump(0.1)


def child_named(parent, name, timeout):
    def find():
        for i in range(parent.childCount):
            child = parent.getChildAtIndex(i)
            if child is not None and child.name == name:
                return child
        return None
    return wait_for(find, timeout)


def application(name):
    return child_named(pyatspi.Registry.getDesktop(0), name, APP_WAIT)


def window(app, name):
    return child_named(app, name, WINDOW_WAIT)


def describe(node):
    described = {"role": node.getRoleName(), "name": node.name, "description": node.description,
                 "states": sorted(pyatspi.stateToString(s) for s in node.getState().getStates())}
    try:
        action = node.queryAction()
        described["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        described["actions"] = []
    try:
        described["value"] = node.queryValue().currentValue
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        described["text"] = text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    described["children"] = [describe(node.getChildAtIndex(i)) for i in range(node.childCount)]
    return described


def walk(app, request):
    node = window(app, request["window"])
    if node is None:
        names = [app.getChildAtIndex(i).name for i in range(app.childCount)]
        raise LookupError(f"no window {request['window']!r} among {names}")
    for index in request.get("path", []):
        if index >= node.childCount:
            raise LookupError(f"no child {index} of {node.name!r} ({node.childCount} children)")
        node = node.getChildAtIndex(index)
    return node


def answer(app, request):
    op = request["op"]
    if op == "tree":
        return {"tree": describe(walk(app, request))}
    if op == "do":
        node = walk(app, request)
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if request["action"] not in names:
            raise LookupError(f"{node.name!r} has no action {request['action']!r}, only {names}")
        return {"done": action.doAction(names.index(request["action"]))}
    if op == "set":
        walk(app, request).queryValue().currentValue = request["value"]
        return {"done": True}
    if op == "wait":
        def matching():
            for event in heard:
                if (event["event"] == request["event"] and event["role"] == request.get("role", event["role"])
                        and event["name"] == request.get("name", event["name"])):
                    return event
            return None
        found = wait_for(matching, request.get("timeout", 5.0))
        return {"event": found, "heard": heard[-40:] if found is None else []}
    raise LookupError(f"unknown request {op!r}")


def main():
    pyatspi.Registry.registerEventListener(listen, *EVENTS)
    print(json.dumps({"listening": True}), flush=True)
    app = None
    for line in sys.stdin:
        pump(0)
        try:
            app = app or application(sys.argv[1])
            if app is None:
                raise LookupError(f"no application {sys.argv[1]!r} on the accessibility bus")
            reply = answer(app, json.loads(line))
        except Exception as error:  # noqa: BLE001 - every failure goes back to the suite as its answer
            reply = {"error": f"{type(error).__name__}: {error}"}
        print(json.dumps(reply), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
