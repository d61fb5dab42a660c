"""The right mouse button in the real bundle's editor (clap-test-host on a virtual display, the
pointer moved and clicked with xdotool, the whole screen read back): on the page it opens no
menu at all, above all not the web browser's (Back, Forward, Stop, Reload); in a value field near
the editor's bottom edge it opens the edit menu inside the editor's window, and the menu's
Select All (its mnemonic "a") takes the field's text, so that a value typed then replaces it and
reaches the plug-in. Usage: editor_menu_check.py CLAP_TEST_HOST BUNDLE"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_keys_check import gestures  # noqa: E402
from editor_process_checks import RENDERED, page_drawn  # noqa: E402
from editor_session import WAIT_S, Checks, EditorSession  # noqa: E402

EDITOR = (0, 0, 1151, 658)  # where the test host shows the editor on the screen
# Places in the editor at 1151x658: plain page background between the controls (the title
# bar's empty middle, and beside the transfer curve), and Ceiling's value field, 125 px above
# the bottom edge, where a menu of more than four lines opened at the pointer would hang past it.
BACKGROUND = ((420, 22), (600, 360))
CEILING_FIELD = (222, 533)
# A menu's background: the toolkit's light theme, against the page's dark one; the edit menu
# of four lines covers well over this many pixels.
LIGHT = 200
MENU_PIXELS = 3000


def xdotool(*words):
    subprocess.run(["xdotool", *words], check=True, timeout=WAIT_S)


def screen(session, name):
    """The whole screen (width, height, RGB bytes), menus above the editor included."""
    png = session.path(name)
    subprocess.run(["import", "-window", "root", png], check=True, timeout=WAIT_S)
    ppm = png + ".ppm"
    subprocess.run(["convert", png, "-depth", "8", "ppm:" + ppm], check=True, timeout=WAIT_S)
    with open(ppm, "rb") as f:
        magic, width, height, _, pixels = f.read().split(maxsplit=4)
    assert magic == b"P6"
    return int(width), int(height), pixels


def light_box(shot, inside=None):
    """The bounding box of light pixels on the screen (left, top, right, bottom) and their
    count, outside `inside` (a rectangle left out), or None when there are none."""
    width, height, pixels = shot
    xs, ys, count = [], [], 0
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for x in range(width):
            if inside and inside[0] <= x < inside[2] and inside[1] <= y < inside[3]:
                continue
            if min(row[x * 3:x * 3 + 3]) > LIGHT:
                xs.append(x)
                ys.append(y)
                count += 1
    if not count:
        return None
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1), count


def light_in(shot, rect):
    width, _, pixels = shot
    x0, y0, x1, y1 = rect
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if min(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) > LIGHT)


def menu_near(session, at, name, expected):
    """What a right click at `at` shows in the 260x320 pixels right and below of it, and above
    and left of it (where a menu moved to stay on the screen or in the window would be): how
    many more light pixels there are than before the click, and the screen. An `expected` menu
    is waited for (a slow editor host shows it late); where none is, two seconds are given."""
    x, y = at
    area = (max(0, x - 260), max(0, y - 320), min(EDITOR[2], x + 260), min(EDITOR[3], y + 320))
    # The pointer first, as the page's hover help in its bottom line follows it.
    xdotool("mousemove", "--sync", str(x), str(y))
    time.sleep(0.5)
    before = light_in(screen(session, name + "_before.png"), area)
    xdotool("click", "3")
    deadline = time.monotonic() + (WAIT_S if expected else 2.0)
    shot = 0
    while True:
        if not expected:
            time.sleep(max(0.0, deadline - time.monotonic()))
        after = screen(session, f"{name}_after_{shot}.png")
        more = light_in(after, area) - before
        if not expected or more > MENU_PIXELS or time.monotonic() > deadline:
            return more, after
        shot += 1


def run(host, bundle, checks):
    session = EditorSession(host, bundle, audio=False)
    try:
        # The plug-in's own limits: 60 s for the editor host's start, 60 s more for the page.
        session.wait_for("the page", lambda: RENDERED in session.log_text(), 150)
        page_drawn(session, [], "the page", tries=20)
        for n, at in enumerate(BACKGROUND):
            more, _ = menu_near(session, at, f"page_{n}", False)
            checks.true(f"a right click on the page at {at} shows no menu:", more < 200,
                        f"{more} more light pixels around it")
            xdotool("key", "Escape")
        more, shot = menu_near(session, CEILING_FIELD, "field", True)
        checks.true("a right click in Ceiling's field shows the edit menu:", more > MENU_PIXELS,
                    f"only {more} more light pixels around it")
        outside = light_box(shot, inside=EDITOR)
        checks.true("the edit menu stays inside the editor's window:", outside is None,
                    f"light pixels outside it: {outside}")
        # The right click left the caret somewhere in the text: only the menu's Select All makes
        # the typed value replace all of it, so the plug-in gets -6 dB (0.75 of Ceiling's range)
        # only through the menu.
        mark = len(session.out_lines())
        xdotool("key", "a")
        xdotool("key", "--delay", "30", "minus", "6", "Return")
        session.wait_for("the typed value", lambda: gestures(session, mark))
        got = gestures(session, mark)[-1]
        checks.true("Select All in the edit menu, then '-6' typed, gives 0.75:",
                    got is not None and abs(got - 0.75) < 1e-6, f"got {got}")
    except (AssertionError, subprocess.SubprocessError) as error:
        checks.true("stopped:", False, str(error))
    out, err, status = session.finish()
    checks.equal("host exit status", status, 0)
    return session


def main():
    checks = Checks()
    session = run(sys.argv[1], sys.argv[2], checks)
    return checks.report([session], "no browser menu on the page; the edit menu in a field, "
                                     "inside the editor, selects the field's text")


if __name__ == "__main__":
    sys.exit(main())
