#!/usr/bin/env python3
"""Draws the SDK bundle's own pictures (resources/QVSDK.bundle) with cairo: each at 1x and at @3x, the
scale of the demo's screen, so that none is small art scaled up. Run it after changing a drawing here
and look at the PNGs before committing them.

    scripts/bundle-art.py [BUNDLE]     (default: resources/QVSDK.bundle)
"""
import ctypes
import math
import os
import sys

cairo = ctypes.CDLL("libcairo.so.2")
P, D, S = ctypes.c_void_p, ctypes.c_double, ctypes.c_char_p
for name, args, result in [
    ("cairo_image_surface_create", [ctypes.c_int, ctypes.c_int, ctypes.c_int], P),
    ("cairo_create", [P], P),
    ("cairo_destroy", [P], None),
    ("cairo_surface_destroy", [P], None),
    ("cairo_surface_write_to_png", [P, S], ctypes.c_int),
    ("cairo_scale", [P, D, D], None),
    ("cairo_translate", [P, D, D], None),
    ("cairo_rotate", [P, D], None),
    ("cairo_save", [P], None),
    ("cairo_restore", [P], None),
    ("cairo_set_source_rgba", [P, D, D, D, D], None),
    ("cairo_set_source", [P, P], None),
    ("cairo_set_line_width", [P, D], None),
    ("cairo_set_line_cap", [P, ctypes.c_int], None),
    ("cairo_set_line_join", [P, ctypes.c_int], None),
    ("cairo_set_operator", [P, ctypes.c_int], None),
    ("cairo_new_path", [P], None),
    ("cairo_new_sub_path", [P], None),
    ("cairo_close_path", [P], None),
    ("cairo_move_to", [P, D, D], None),
    ("cairo_line_to", [P, D, D], None),
    ("cairo_curve_to", [P, D, D, D, D, D, D], None),
    ("cairo_arc", [P, D, D, D, D, D], None),
    ("cairo_rectangle", [P, D, D, D, D], None),
    ("cairo_fill", [P], None),
    ("cairo_fill_preserve", [P], None),
    ("cairo_stroke", [P], None),
    ("cairo_pattern_create_linear", [D, D, D, D], P),
    ("cairo_pattern_add_color_stop_rgba", [P, D, D, D, D, D], None),
    ("cairo_pattern_destroy", [P], None),
]:
    fn = getattr(cairo, name)
    fn.argtypes = args
    fn.restype = result

FORMAT_ARGB32, CAP_ROUND, JOIN_ROUND, OPERATOR_CLEAR = 0, 1, 1, 0


def hex_colour(text, alpha=1.0):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255 for i in (0, 2, 4)) + (alpha,)


class Pen:
    """A cairo context in points, for one picture."""

    def __init__(self, cr):
        self.cr = cr

    def colour(self, text, alpha=1.0):
        cairo.cairo_set_source_rgba(self.cr, *hex_colour(text, alpha))

    def rounded(self, x, y, w, h, r):
        cr = self.cr
        cairo.cairo_new_sub_path(cr)
        cairo.cairo_arc(cr, x + w - r, y + r, r, -math.pi / 2, 0)
        cairo.cairo_arc(cr, x + w - r, y + h - r, r, 0, math.pi / 2)
        cairo.cairo_arc(cr, x + r, y + h - r, r, math.pi / 2, math.pi)
        cairo.cairo_arc(cr, x + r, y + r, r, math.pi, 3 * math.pi / 2)
        cairo.cairo_close_path(cr)

    def circle(self, cx, cy, r):
        cairo.cairo_new_sub_path(self.cr)
        cairo.cairo_arc(self.cr, cx, cy, r, 0, 2 * math.pi)

    def polyline(self, points, closed=False):
        cairo.cairo_move_to(self.cr, *points[0])
        for p in points[1:]:
            cairo.cairo_line_to(self.cr, *p)
        if closed:
            cairo.cairo_close_path(self.cr)

    def fill(self):
        cairo.cairo_fill(self.cr)

    def stroke(self, width):
        cairo.cairo_set_line_width(self.cr, width)
        cairo.cairo_set_line_cap(self.cr, CAP_ROUND)
        cairo.cairo_set_line_join(self.cr, JOIN_ROUND)
        cairo.cairo_stroke(self.cr)

    def clear(self):
        """What is drawn next cuts through what is there."""
        cairo.cairo_set_operator(self.cr, OPERATOR_CLEAR)

    def paint_over(self):
        cairo.cairo_set_operator(self.cr, 2)  # OVER

    def gradient(self, x0, y0, x1, y1, stops):
        pattern = cairo.cairo_pattern_create_linear(x0, y0, x1, y1)
        for offset, colour in stops:
            cairo.cairo_pattern_add_color_stop_rgba(pattern, offset, *hex_colour(colour))
        cairo.cairo_set_source(self.cr, pattern)
        cairo.cairo_pattern_destroy(pattern)


PICTURES = {}


def picture(name, width, height):
    def register(draw):
        PICTURES[name] = (width, height, draw)
        return draw

    return register


def badge(pen, size, colour):
    """A round badge of the pay way's colour filling the picture."""
    pen.colour(colour)
    pen.circle(size / 2, size / 2, size / 2)
    pen.fill()
    pen.colour("#FFFFFF")


# The sub-account row's expand arrow: a chevron pointing right; the row turns it down when open.
@picture("qv_login_subArrow.png", 24, 24)
def sub_arrow(pen):
    pen.colour("#6137E7")
    pen.polyline([(9, 5), (16, 12), (9, 19)])
    pen.stroke(2)


# The user home's four shortcuts, each an image above its title.
def shortcut_tile(pen, top, bottom):
    pen.gradient(0, 0, 0, 30, [(0, top), (1, bottom)])
    pen.rounded(0, 0, 30, 30, 9)
    pen.fill()
    pen.colour("#FFFFFF")


@picture("qv_su_home_box.png", 30, 30)
def shortcut_box(pen):  # the game box: a game pad
    shortcut_tile(pen, "#FFA24D", "#FF6A3D")
    pen.rounded(5, 10, 20, 11, 5.5)
    pen.fill()
    pen.colour("#FF8443")
    pen.polyline([(9, 15.5), (13, 15.5)])
    pen.polyline([(11, 13.5), (11, 17.5)])
    pen.stroke(1.6)
    pen.circle(19, 14.2, 1.3)
    pen.circle(21.2, 17, 1.3)
    pen.fill()


@picture("qv_su_home_msg.png", 30, 30)
def shortcut_messages(pen):  # the message centre: an envelope
    shortcut_tile(pen, "#6FA8FF", "#3D7BFF")
    pen.rounded(6, 9, 18, 13, 2.5)
    pen.fill()
    pen.colour("#4A88FF")
    pen.polyline([(7.5, 10.5), (15, 16.5), (22.5, 10.5)])
    pen.stroke(1.6)


@picture("qv_su_home_kefu.png", 30, 30)
def shortcut_service(pen):  # the assistant: a headset
    shortcut_tile(pen, "#46D9B0", "#16B38A")
    cairo.cairo_new_path(pen.cr)
    cairo.cairo_arc(pen.cr, 15, 16, 8, math.pi, 2 * math.pi)
    pen.stroke(2)
    pen.rounded(5.5, 15, 4.5, 7, 2)
    pen.rounded(20, 15, 4.5, 7, 2)
    pen.fill()
    pen.polyline([(22, 22), (22, 24), (16, 24)])
    pen.stroke(1.4)


@picture("qv_su_home_order.png", 30, 30)
def shortcut_bookings(pen):  # my bookings: a calendar with a tick
    shortcut_tile(pen, "#9B7BFF", "#6137E7")
    pen.rounded(6.5, 8.5, 17, 15, 2.5)
    pen.fill()
    pen.polyline([(11, 6.5), (11, 10)])
    pen.polyline([(19, 6.5), (19, 10)])
    pen.stroke(1.6)
    pen.colour("#7452F0")
    pen.polyline([(11, 16.5), (14, 19.2), (19.2, 13.8)])
    pen.stroke(1.6)


# The coupon centre's card: the value's red stub on the left (its cap, then the stretched middle), the
# white body on the right (the fixed right cap of 179), parted by a perforation with round notches.
COUPON_STUB = 74  # where the stub ends, inside the right cap


@picture("qv_su_couponCellBg.png", 250, 90)
def coupon_card(pen):
    pen.colour("#FFFFFF")
    pen.rounded(0, 0, 250, 90, 6)
    pen.fill()
    pen.gradient(0, 0, COUPON_STUB, 0, [(0, "#FF7A4D"), (1, "#FF4E3C")])
    pen.rounded(0, 0, COUPON_STUB + 6, 90, 6)
    pen.fill()
    pen.colour("#FFFFFF")
    cairo.cairo_rectangle(pen.cr, COUPON_STUB, 0, 6, 90)
    pen.fill()
    pen.colour("#FFD9CF")
    for y in range(12, 80, 7):
        pen.polyline([(COUPON_STUB + 0.5, y), (COUPON_STUB + 0.5, y + 3)])
    pen.stroke(1)
    pen.clear()
    pen.circle(COUPON_STUB, 0, 6)
    pen.circle(COUPON_STUB, 90, 6)
    pen.fill()
    pen.paint_over()


# The pay ways' round badges, drawn at the 24 points the cashier's rows show them at.
@picture("tov_pay_ptbIcon.png", 24, 24)
def pay_platform_coins(pen):  # a coin's currency sign
    badge(pen, 24, "#FFA800")
    pen.polyline([(8.5, 6.5), (12, 11.5), (15.5, 6.5)])
    pen.polyline([(12, 11.5), (12, 17.5)])
    pen.polyline([(8.8, 12.2), (15.2, 12.2)])
    pen.polyline([(8.8, 15), (15.2, 15)])
    pen.stroke(1.7)


@picture("tov_pay_zorareIcon.png", 24, 24)
def pay_zorare(pen):  # the wallet's letter
    badge(pen, 24, "#1677FF")
    pen.polyline([(7.5, 7.5), (16.5, 7.5), (7.5, 16.5), (16.5, 16.5)])
    pen.stroke(2.2)


@picture("tov_pay_wxIcon.png", 24, 24)
def pay_wechat(pen):  # two speech bubbles
    badge(pen, 24, "#09BB07")
    pen.rounded(4.5, 6, 10.5, 8, 4)
    pen.fill()
    pen.polyline([(7, 13), (6.5, 16), (9.5, 13.5)], closed=True)
    pen.fill()
    pen.colour("#09BB07")
    pen.rounded(10.2, 10.2, 9.8, 7.6, 3.8)
    pen.fill()
    pen.colour("#FFFFFF")
    pen.rounded(11, 11, 8.5, 6.2, 3.1)
    pen.fill()
    pen.polyline([(17, 16.5), (18, 19), (15, 17)], closed=True)
    pen.fill()


@picture("tov_pay_djqIcon.png", 24, 24)
def pay_vouchers(pen):  # a ticket
    badge(pen, 24, "#FF5A3C")
    pen.rounded(5, 8, 14, 8, 1.5)
    pen.fill()
    pen.colour("#FF5A3C")
    pen.circle(5, 12, 1.8)
    pen.circle(19, 12, 1.8)
    pen.fill()
    pen.polyline([(12, 9.5), (12, 14.5)])
    pen.stroke(1)


@picture("qv_tabbar_xin.png", 24, 24)
def pay_star_coins(pen):  # a star
    badge(pen, 24, "#FFC619")
    points = []
    for i in range(10):
        r = 7 if i % 2 == 0 else 3.2
        a = -math.pi / 2 + i * math.pi / 5
        points.append((12 + r * math.cos(a), 12.6 + r * math.sin(a)))
    pen.polyline(points, closed=True)
    pen.fill()


# The cashier's choice marks: an empty ring, and the chosen way's filled disc with a tick.
@picture("tov_pay_btnNormalBg.png", 20, 20)
def choice_off(pen):
    pen.colour("#C8C8C8")
    pen.circle(10, 10, 8.5)
    pen.stroke(1.5)


@picture("tov_pay_btnSelectedBg.png", 20, 20)
def choice_on(pen):
    pen.colour("#6137E7")
    pen.circle(10, 10, 9.5)
    pen.fill()
    pen.colour("#FFFFFF")
    pen.polyline([(5.8, 10.2), (8.7, 13), (14.2, 7.4)])
    pen.stroke(1.8)


# The reviews' like: a thumb, outlined grey until liked, then filled in the centre's purple.
def thumb(pen):
    pen.rounded(2.5, 8.5, 3.5, 9, 1)
    pen.polyline([(7.5, 9), (10.5, 3.2), (12.4, 3.6), (12, 8), (16.6, 8), (17.8, 9.6), (16.4, 16.6),
                  (15, 17.5), (7.5, 17.5)], closed=True)


@picture("qv_tab_ping_good0.png", 20, 20)
def like_off(pen):
    pen.colour("#999999")
    thumb(pen)
    pen.stroke(1.3)


@picture("qv_tab_ping_good1.png", 20, 20)
def like_on(pen):
    pen.colour("#6137E7")
    thumb(pen)
    pen.fill()


# The reviews' rules banner above the list: a band in the centre's colours with a scroll and a
# chevron that say "tap for the rules"; the words are the page's own.
@picture("qv_tab_ping_topPic.png", 343, 44)
def rules_banner(pen):
    pen.gradient(0, 0, 343, 0, [(0, "#7B5CF0"), (1, "#5B8DFF")])
    pen.rounded(0, 0, 343, 44, 8)
    pen.fill()
    pen.colour("#FFFFFF", 0.14)
    pen.circle(300, 4, 26)
    pen.circle(330, 44, 18)
    pen.fill()
    pen.colour("#FFFFFF")
    pen.rounded(14, 11, 18, 22, 3)  # a page of rules
    pen.fill()
    pen.colour("#6E6CF4")
    for y in (17, 22, 27):
        pen.polyline([(18, y), (28, y)])
    pen.stroke(1.4)
    pen.colour("#FFFFFF")
    for i, w in enumerate((120, 84)):  # two lines standing for the rules' text
        pen.rounded(42, 14 + i * 10, w, 5, 2.5)
    pen.fill()
    pen.polyline([(322, 16), (328, 22), (322, 28)])
    pen.stroke(2)


# The floating assistant button: a ball in the centre's colours with a player's bust, the way into the
# user centre. Resting at an edge only its inner half shows, so the edge pictures are that half, the
# bust moved into it; while dragged the whole ball shows.
ASSISTANT_TOP, ASSISTANT_BOTTOM = "#7B5CF0", "#5B8DFF"


def half_disc(pen, cx, cy, r, start):
    cairo.cairo_new_sub_path(pen.cr)
    cairo.cairo_arc(pen.cr, cx, cy, r, start, start + math.pi)
    cairo.cairo_close_path(pen.cr)


def assistant_bust(pen, cx, cy, size):
    pen.colour("#FFFFFF")
    pen.circle(cx, cy - 0.2 * size, 0.2 * size)
    pen.fill()
    half_disc(pen, cx, cy + 0.45 * size, 0.36 * size, math.pi)  # the shoulders
    pen.fill()


def assistant_half(pen, cx, start):
    """The half ball that shows at an edge: a white rim, then the ball, flat against the edge."""
    pen.colour("#FFFFFF")
    half_disc(pen, cx, 30, 30, start)
    pen.fill()
    pen.gradient(0, 0, 0, 60, [(0, ASSISTANT_TOP), (1, ASSISTANT_BOTTOM)])
    half_disc(pen, cx, 30, 28, start)
    pen.fill()


@picture("qv_suIcon_center.png", 60, 60)
def assistant_dragged(pen):
    pen.colour("#FFFFFF")
    pen.circle(30, 30, 29)
    pen.fill()
    pen.gradient(0, 0, 0, 60, [(0, ASSISTANT_TOP), (1, ASSISTANT_BOTTOM)])
    pen.circle(30, 30, 27)
    pen.fill()
    pen.colour("#FFFFFF", 0.35)
    pen.circle(30, 30, 21)
    pen.stroke(1.5)
    assistant_bust(pen, 30, 28, 24)


@picture("qv_suIcon_right.png", 30, 60)
def assistant_at_right_edge(pen):
    assistant_half(pen, 30, math.pi / 2)
    assistant_bust(pen, 17, 28, 16)


@picture("qv_suIcon_left.png", 30, 60)
def assistant_at_left_edge(pen):
    assistant_half(pen, 0, -math.pi / 2)
    assistant_bust(pen, 13, 28, 16)


def render(folder, name, width, height, draw, scale):
    surface = cairo.cairo_image_surface_create(FORMAT_ARGB32, width * scale, height * scale)
    cr = cairo.cairo_create(surface)
    cairo.cairo_scale(cr, scale, scale)
    draw(Pen(cr))
    stem, ext = os.path.splitext(name)
    path = os.path.join(folder, stem + ("" if scale == 1 else "@%dx" % scale) + ext)
    if cairo.cairo_surface_write_to_png(surface, path.encode()) != 0:
        sys.exit("bundle-art: could not write " + path)
    cairo.cairo_destroy(cr)
    cairo.cairo_surface_destroy(surface)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "QVSDK.bundle")
    for name, (width, height, draw) in PICTURES.items():
        for scale in (1, 3):
            render(folder, name, width, height, draw, scale)
    print("bundle-art: drew %d pictures at 1x and @3x into %s" % (len(PICTURES), folder))


if __name__ == "__main__":
    main()
