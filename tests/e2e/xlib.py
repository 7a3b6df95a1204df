"""The few Xlib calls the suite makes itself, through ctypes (standard library only): whether a
compositing manager runs, and a screenshot put together from the top-level windows' own
pixels, for an X server without a root window to read (XWayland, which keeps each top-level
window apart for its Wayland compositor)."""

import ctypes
import ctypes.util
import os
import socket
import struct

Z_PIXMAP = 2
IS_VIEWABLE = 2
ALL_PLANES = ctypes.c_ulong(-1).value
LSB_FIRST = 0


class XImage(ctypes.Structure):
    # Only the leading fields are read; the image is freed by Xlib, which knows the rest.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_library = None
_sync = None
CLIENT_MESSAGE, CONFIGURE_NOTIFY = 33, 22
STRUCTURE_NOTIFY = 1 << 17


class XSyncValue(ctypes.Structure):
    _fields_ = [("hi", ctypes.c_int), ("lo", ctypes.c_uint)]


def sync_library():
    """libXext's SYNC extension calls: reading a sync counter."""
    global _sync
    if _sync is None:
        ext = ctypes.CDLL(ctypes.util.find_library("Xext") or "libXext.so.6")
        int_p = ctypes.POINTER(ctypes.c_int)
        ext.XSyncInitialize.argtypes = [ctypes.c_void_p, int_p, int_p]
        ext.XSyncQueryCounter.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XSyncValue)]
        _sync = ext
    return _sync


def library():
    """libX11 with the prototypes the suite uses. Errors are ignored rather than fatal: a window
    that goes away while it is looked at is simply not there."""
    global _library
    if _library is not None:
        return _library
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    c_ulong_p = ctypes.POINTER(ctypes.c_ulong)
    for name, restype, argtypes in (
            ("XOpenDisplay", ctypes.c_void_p, [ctypes.c_char_p]),
            ("XCloseDisplay", ctypes.c_int, [ctypes.c_void_p]),
            ("XInternAtom", ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
            ("XGetSelectionOwner", ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong]),
            ("XDefaultRootWindow", ctypes.c_ulong, [ctypes.c_void_p]),
            ("XQueryTree", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, c_ulong_p, c_ulong_p,
                                          ctypes.POINTER(c_ulong_p), ctypes.POINTER(ctypes.c_uint)]),
            ("XGetWindowAttributes", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong,
                                                    ctypes.POINTER(XWindowAttributes)]),
            ("XGetImage", ctypes.POINTER(XImage), [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]),
            ("XDestroyImage", ctypes.c_int, [ctypes.POINTER(XImage)]),
            ("XFree", ctypes.c_int, [ctypes.c_void_p]),
            ("XSync", ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
            ("XGetWindowProperty", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                                  ctypes.c_long, ctypes.c_int, ctypes.c_ulong, c_ulong_p,
                                                  ctypes.POINTER(ctypes.c_int), c_ulong_p, c_ulong_p,
                                                  ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]),
            ("XSendEvent", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                          ctypes.c_char_p]),
            ("XSetErrorHandler", ctypes.c_void_p, [_ERROR_HANDLER])):
        function = getattr(x, name)
        function.restype = restype
        function.argtypes = argtypes
    x.ignore_errors = _ERROR_HANDLER(lambda display, event: 0)  # kept alive with the library
    x.XSetErrorHandler(x.ignore_errors)
    _library = x
    return x


def _answering(display_name):
    """Raises OSError unless the X server takes a connection within seconds. Xlib would wait
    for ever on a server that is gone while its socket stays open: a Wayland compositor keeps
    listening for its XWayland, and a crashed XWayland accepts nobody."""
    number = display_name.rsplit(":", 1)[-1].split(".")[0]
    path = f"/tmp/.X11-unix/X{number}"
    # Where Xlib connects: the abstract socket first, then the file.
    for address in ("\0" + path, path):
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        probe.settimeout(5)
        try:
            try:
                probe.connect(address)
            except (FileNotFoundError, ConnectionRefusedError):
                continue
            # A connection set-up without authority: any answer, even a refusal, is a live server.
            probe.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
            if not probe.recv(1):
                raise OSError("it closed the connection")
            return
        except OSError as error:
            raise OSError(f"the X server {display_name} does not answer: {error}") from error
        finally:
            probe.close()
    raise OSError(f"the X server {display_name} is not listening")


class Connection:
    def __init__(self, env):
        """Connects as a program started with env would: to its DISPLAY, with its XAUTHORITY."""
        self.x = library()
        display_name = env["DISPLAY"]
        _answering(display_name)
        # Xlib reads the authority file's name from this process's environment.
        if env.get("XAUTHORITY"):
            os.environ["XAUTHORITY"] = env["XAUTHORITY"]
        else:
            os.environ.pop("XAUTHORITY", None)
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise OSError(f"cannot open the display {display_name}")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.x.XCloseDisplay(self.display)

    def selection_owner(self, name):
        return self.x.XGetSelectionOwner(self.display, self.x.XInternAtom(self.display, name.encode(), 0))

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def property(self, window, name):
        """(format, bytes) of a window's property: format 0 for a property the window does not
        have, None for a window that is gone. Format 32 items are C longs."""
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if self.x.XGetWindowProperty(self.display, window, self.atom(name), 0, 1 << 20, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(form), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0:
            return None
        try:
            size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}.get(form.value, 0)
            return form.value, ctypes.string_at(data, size * count.value) if data else b""
        finally:
            if data:
                self.x.XFree(data)

    def cardinals(self, window, name):
        """A format 32 property's numbers ([] if it has none), or None for a window that is gone."""
        found = self.property(window, name)
        if found is None:
            return None
        form, data = found
        if form != 32:
            return []
        return list(memoryview(data).cast("L"))

    def text(self, window):
        """The window's title as its program set it (_NET_WM_NAME, else WM_NAME), or None for a
        window that is gone."""
        for name in ("_NET_WM_NAME", "WM_NAME"):
            found = self.property(window, name)
            if found is None:
                return None
            if found[0] == 8:
                return found[1].decode(errors="surrogateescape")
        return ""

    def send(self, window, mask, event):
        """Sends window an event (the 192 bytes of an XEvent, as a window manager sends one)."""
        self.x.XSendEvent(self.display, window, 0, mask, event)
        self.x.XSync(self.display, 0)

    def ask_sync(self, window, value, timestamp=0):
        """Asks window, as a compositing manager does before it configures it, to set its sync
        counter to value once it has drawn a frame."""
        event = ctypes.create_string_buffer(192)
        struct.pack_into("iQiPQQi", event, 0, CLIENT_MESSAGE, 0, 1, 0, window, self.atom("WM_PROTOCOLS"), 32)
        struct.pack_into("qqqqq", event, 56, self.atom("_NET_WM_SYNC_REQUEST"), timestamp, value & 0xffffffff,
                         value >> 32, 0)
        self.send(window, 0, event)

    def configured(self, window, x, y, width, height):
        """The synthetic ConfigureNotify a window manager sends when it leaves a window where it
        is (x, y on the screen)."""
        event = ctypes.create_string_buffer(192)
        struct.pack_into("iQiPQQiiiiiQi", event, 0, CONFIGURE_NOTIFY, 0, 1, 0, window, window, x, y, width,
                         height, 0, 0, 0)
        self.send(window, STRUCTURE_NOTIFY, event)

    def sync_counter(self, counter):
        """The value of an X sync counter, or None if it cannot be read."""
        ext = sync_library()
        major, minor = ctypes.c_int(), ctypes.c_int()
        if not ext.XSyncInitialize(self.display, ctypes.byref(major), ctypes.byref(minor)):
            return None
        value = XSyncValue()
        if not ext.XSyncQueryCounter(self.display, counter, ctypes.byref(value)):
            return None
        return (value.hi << 32) | value.lo

    def root(self):
        return self.x.XDefaultRootWindow(self.display)

    def colormap(self, window):
        """The window's colormap (the root's is the screen's default); None for one that is gone."""
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        return attributes.colormap

    def top_levels(self):
        """The root window's children, bottom to top."""
        return self.children(self.x.XDefaultRootWindow(self.display))

    def children(self, window):
        """The window's children, bottom to top; none for a window that is gone."""
        root_return, parent, children = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root_return), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        return windows

    def compose(self, width, height):
        """The screen as the viewable top-level windows show it, each drawn from its own
        pixels over those below it, on black: RGB bytes, width * height * 3. A window whose
        pixels cannot be read (gone meanwhile, an unusual format) is left out."""
        screen = bytearray(width * height * 3)
        for window in self.top_levels():
            attributes = XWindowAttributes()
            if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state != IS_VIEWABLE or attributes.width <= 0 or attributes.height <= 0:
                continue
            left = attributes.x + attributes.border_width
            top = attributes.y + attributes.border_width
            # Only the part on the screen is read.
            x0, y0 = max(left, 0), max(top, 0)
            x1, y1 = min(left + attributes.width, width), min(top + attributes.height, height)
            if x1 <= x0 or y1 <= y0:
                continue
            image = self.x.XGetImage(self.display, window, x0 - left, y0 - top, x1 - x0, y1 - y0, ALL_PLANES,
                                     Z_PIXMAP)
            if not image:
                continue
            try:
                pixels = image.contents
                if pixels.bits_per_pixel != 32 or pixels.byte_order != LSB_FIRST:
                    continue
                span = x1 - x0
                stride = pixels.bytes_per_line
                raw = ctypes.string_at(pixels.data, stride * (y1 - y0))
                for row in range(y1 - y0):
                    bgrx = raw[row * stride:row * stride + 4 * span]
                    at = 3 * ((y0 + row) * width + x0)
                    screen[at:at + 3 * span:3] = bgrx[2::4]
                    screen[at + 1:at + 3 * span:3] = bgrx[1::4]
                    screen[at + 2:at + 3 * span:3] = bgrx[0::4]
            finally:
                self.x.XDestroyImage(image)
        return bytes(screen)
