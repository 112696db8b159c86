#!/usr/bin/python3
"""screen-grab.py: writes the picture of the whole screen to standard output as a PPM (P6).

One GetImage request on the root window: the server answers with the pixels as they are on
the screen, every window included whatever its visual, and holds no grab meanwhile (a grab
stops every other client, the program under test among them). xwd reads the screen region by
region when windows of another visual than the root's are shown (every GTK window here), and
its pieces missed dialogs and menus: black, or absent, where the screen showed them drawn."""
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XRootWindow.restype = ctypes.c_ulong
x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
LSB_FIRST = 0

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("screen-grab: no display")
screen = x11.XDefaultScreen(display)
width = x11.XDisplayWidth(display, screen)
height = x11.XDisplayHeight(display, screen)
pointer = x11.XGetImage(display, x11.XRootWindow(display, screen), 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
if not pointer:
    sys.exit("screen-grab: the server gave no picture of the screen")
image = pointer.contents


def byte_of(mask):
    """The byte of a 32-bit pixel that holds the 8-bit channel `mask`, or None."""
    for shift in (0, 8, 16, 24):
        if mask == 0xFF << shift:
            return shift // 8 if image.byte_order == LSB_FIRST else 3 - shift // 8
    return None


channels = [byte_of(image.red_mask), byte_of(image.green_mask), byte_of(image.blue_mask)]
if image.bits_per_pixel != 32 or None in channels:
    sys.exit(f"screen-grab: a screen of {image.depth} bits in {image.bits_per_pixel}-bit pixels "
             f"(masks {image.red_mask:#x} {image.green_mask:#x} {image.blue_mask:#x}) is not supported")
stride = image.bytes_per_line
data = ctypes.string_at(image.data, stride * height)
rows = data if stride == width * 4 else b"".join(data[y * stride:y * stride + width * 4] for y in range(height))
rgb = bytearray(width * height * 3)
for out, byte in enumerate(channels):
    rgb[out::3] = rows[byte::4]
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (width, height))
sys.stdout.buffer.write(rgb)
x11.XCloseDisplay(display)
