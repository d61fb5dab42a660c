"""Input the X server makes itself, through its test extension: each event comes after a delay
the server counts, so that clicks, notches and keys are as far apart as asked also on a loaded
machine (xdotool's own sleeps there stretch past a double-click's time)."""
import ctypes


class XInput:
    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("no X display")

    def buttons(self, at, button, count, apart_ms=0, held_ms=0):
        """`count` presses of `button` at `at`, each `apart_ms` after the last release and let
        go `held_ms` after its press (button 1 is the left one, 4 a wheel notch up)."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, at[0], at[1], 0)
        for n in range(count):
            self.xtst.XTestFakeButtonEvent(self.display, button, 1, apart_ms if n else 0)
            self.xtst.XTestFakeButtonEvent(self.display, button, 0, held_ms)
        self.x11.XFlush(self.display)

    def presses(self, keysym, count, apart_ms):
        """`count` presses of one key, each `apart_ms` after the last (a held key's repeats)."""
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        for n in range(count):
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, apart_ms if n else 0)
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def keys(self, *keysyms):
        """Presses the keys in order and lets them go in reverse (Shift+Tab: 0xFFE1, 0xFF09)."""
        codes = [self.x11.XKeysymToKeycode(self.display, k) for k in keysyms]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)
