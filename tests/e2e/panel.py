#!/usr/bin/env python3
"""A desktop panel, as a taskbar is to a window manager: a dock window along the top of the
screen that reserves its height (_NET_WM_STRUT_PARTIAL), so that the desktop's work area is
smaller than the screen. It stays until its standard input closes.

    panel.py HEIGHT      (on $DISPLAY)

Only the standard library: Xlib through ctypes."""

import ctypes
import ctypes.util
import sys

PROP_MODE_REPLACE = 0
XA_ATOM = 4
XA_CARDINAL = 6
XA_WM_SIZE_HINTS = 41
US_POSITION = 1
US_SIZE = 2


def main():
    height = int(sys.argv[1])
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("panel: cannot open the display")
    width = xlib.XDisplayWidth(display, 0)
    window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), 0, 0, width, height, 0, 0,
                                      0x303030)

    def atom(name):
        return xlib.XInternAtom(display, name.encode(), 0)

    def set_longs(prop, kind, values):
        data = (ctypes.c_long * len(values))(*values)  # format 32 properties are C longs
        xlib.XChangeProperty(display, window, atom(prop), kind, 32, PROP_MODE_REPLACE, data, len(values))

    # The position is the user's (USPosition), so the window manager keeps it there.
    set_longs("WM_NORMAL_HINTS", XA_WM_SIZE_HINTS, [US_POSITION | US_SIZE, 0, 0, width, height] + [0] * 13)
    set_longs("_NET_WM_WINDOW_TYPE", XA_ATOM, [atom("_NET_WM_WINDOW_TYPE_DOCK")])
    # left, right, top, bottom, then the start and end of each reserved strip.
    set_longs("_NET_WM_STRUT", XA_CARDINAL, [0, 0, height, 0])
    set_longs("_NET_WM_STRUT_PARTIAL", XA_CARDINAL, [0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0])
    xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    sys.stdin.read()  # until the suite ends


if __name__ == "__main__":
    main()
