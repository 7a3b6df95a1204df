#!/usr/bin/env python3
"""Logs what happens to the top-level windows of an X desktop, one line an event, with the
time: created, mapped, reparented into a frame, configured (and whether the window manager
sent that itself, "sent"), and the properties that change. For finding out, beside a
scenario, in which order a window manager and a program settle a window's geometry.

    xwatch.py [LOG]      (on $DISPLAY; runs until killed)

Only the standard library: Xlib through ctypes."""

import ctypes
import os
import struct
import sys
import time

sys.dont_write_bytecode = True
import xlib  # noqa: E402

CREATE, DESTROY, UNMAP, MAP, REPARENT, CONFIGURE, PROPERTY = 16, 17, 18, 19, 21, 22, 28
STRUCTURE_NOTIFY = 1 << 17
SUBSTRUCTURE_NOTIFY = 1 << 19
PROPERTY_CHANGE = 1 << 22


def main():
    out = open(sys.argv[1], "w", buffering=1) if len(sys.argv) > 1 else sys.stdout
    x = xlib.library()
    for name, restype, argtypes in (("XSelectInput", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]),
                                    ("XNextEvent", ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
                                    ("XGetAtomName", ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_ulong])):
        function = getattr(x, name)
        function.restype, function.argtypes = restype, argtypes
    connection = xlib.Connection(dict(os.environ))
    display = connection.display
    atoms = {}

    def atom_name(atom):
        if atom not in atoms:
            pointer = x.XGetAtomName(display, atom)
            atoms[atom] = ctypes.string_at(pointer).decode() if pointer else str(atom)
            if pointer:
                x.XFree(pointer)
        return atoms[atom]

    def watch(window):
        x.XSelectInput(display, window, STRUCTURE_NOTIFY | PROPERTY_CHANGE)

    root = x.XDefaultRootWindow(display)
    x.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY)
    for window in connection.top_levels():
        watch(window)
    # Listening: the top-levels were read after the selection, on the same connection.
    print("watching", file=out)
    event = ctypes.create_string_buffer(192)
    began = time.monotonic()
    while True:
        x.XNextEvent(display, event)
        raw = event.raw
        kind = struct.unpack_from("i", raw, 0)[0]
        sent = struct.unpack_from("i", raw, 16)[0]
        stamp = f"{time.monotonic() - began:9.3f}"
        if kind == CREATE:
            parent, window, left, top, width, height = struct.unpack_from("QQiiii", raw, 32)
            if parent == root:
                watch(window)
            print(f"{stamp} create {window:#x} in {parent:#x} {width}x{height}+{left}+{top}", file=out)
        elif kind == CONFIGURE:
            on, window, left, top, width, height = struct.unpack_from("QQiiii", raw, 32)
            if on == window:  # each configure once, as the window itself hears it
                print(f"{stamp} configure {window:#x} {width}x{height}+{left}+{top}{' sent' if sent else ''}",
                      file=out)
        elif kind == PROPERTY:
            window, atom = struct.unpack_from("QQ", raw, 32)
            state = struct.unpack_from("i", raw, 56)[0]
            print(f"{stamp} property {window:#x} {atom_name(atom)}{' deleted' if state else ''}", file=out)
        elif kind in (MAP, UNMAP, DESTROY):
            on, window = struct.unpack_from("QQ", raw, 32)
            if on == window or on == root:
                print(f"{stamp} {({MAP: 'map', UNMAP: 'unmap', DESTROY: 'destroy'})[kind]} {window:#x}", file=out)
        elif kind == REPARENT:
            on, window, parent, left, top = struct.unpack_from("QQQii", raw, 32)
            if on == window:
                print(f"{stamp} reparent {window:#x} into {parent:#x} at +{left}+{top}", file=out)


if __name__ == "__main__":
    main()
