"""Keys in the real bundle's editor, typed as a user types them on a virtual display: a key the
page acts on stays in the page, and only the keys it leaves alone reach the host's window
(clap-test-host prints those as "host key NAME"). On a focused knob PageUp, PageDown, Home and End
each move the knob as one gesture; Escape closes the open Settings panel and the open preset
menu; in a value field Ctrl+A selects the text, and a value typed over it with capital letters
reaches the plug-in; F8 typed into a value field stays in the page. Then F7, which the page
leaves alone, reaches the host's window, and no other key came there before it. Usage: editor_keys_check.py CLAP_TEST_HOST BUNDLE"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import WAIT_S, EditorSession  # noqa: E402

RENDERED = "DEBUG quorvane_plugin_diagnostics::page] page rendered instance=1 "
CEILING_ID = 5
# Places in the editor at its size of 1151x658: the Ceiling knob and its value field, the
# Settings button, the preset menu's button; the product's name in the top left corner; where
# the preset menu's first entries show once it is open (above the transfer curve's line, which
# never rises past its 0 dB grid line there).
CEILING_KNOB = (222, 495)
CEILING_FIELD = (222, 533)
SETTINGS_BUTTON = (1058, 26)
PRESET_MENU_BUTTON = (743, 26)
PRODUCT_NAME = (4, 18, 74, 34)
PRESET_MENU_ENTRIES = (620, 46, 700, 66)


def xdotool(*words):
    subprocess.run(["xdotool", *words], check=True, timeout=WAIT_S)


def click(at):
    xdotool("mousemove", "--sync", str(at[0]), str(at[1]), "click", "1")


def bright_pixels(session, rect, shots=[0]):
    """Pixels of page text (all channels above 190) inside `rect` of a new screenshot."""
    shots[0] += 1  # a new file each time: an earlier, complete one would be read at once
    width, _, pixels = session.screenshot(f"keys_{shots[0]}.png")
    x0, y0, x1, y1 = rect
    count = 0
    for y in range(y0, y1):
        row = pixels[(y * width + x0) * 3:(y * width + x1) * 3]
        count += sum(1 for i in range(0, len(row), 3) if min(row[i:i + 3]) > 190)
    return count


def settings_open(session):
    # The open panel's backdrop dims the page around it, the product's name too.
    return bright_pixels(session, PRODUCT_NAME) == 0


def preset_menu_open(session):
    return bright_pixels(session, PRESET_MENU_ENTRIES) > 20


def gestures(session, since):
    """The Ceiling gestures the host received since line `since`: the last value of each ended
    one, in order."""
    ended, value = [], None
    for line in session.out_lines()[since:]:
        words = line.split()
        if line.startswith("param value ") and words[2] == str(CEILING_ID):
            value = float(words[3])
        elif line == f"param gesture end {CEILING_ID}":
            ended.append(value)
    return ended


def run(host, bundle, checks):
    session = EditorSession(host, bundle, audio=False)
    try:
        session.wait_for_log(RENDERED)
        mark = len(session.out_lines())

        # The knob takes the keyboard with a click that moves nothing; each key is then one
        # gesture to the value it names (Ceiling starts at its top, 1).
        click(CEILING_KNOB)
        done = 0
        for key, value in (("Home", 0.0), ("Prior", 0.1), ("Next", 0.0), ("End", 1.0)):
            xdotool("key", key)
            session.wait_for(f"the knob's gesture for {key}",
                             lambda: len(gestures(session, mark)) > done)
            done += 1
            got = gestures(session, mark)[-1]
            if got is None or abs(got - value) > 1e-6:
                checks.append(f"{key} on the knob ended at {got}, not {value}")

        for name, button, is_open in (("Settings", SETTINGS_BUTTON, settings_open),
                                      ("the preset menu", PRESET_MENU_BUTTON, preset_menu_open)):
            click(button)
            session.wait_for(f"{name} open", lambda: is_open(session))
            xdotool("key", "Escape")
            session.wait_for(f"{name} closed by Escape", lambda: not is_open(session))

        # A click in the field puts the caret into its text; only Ctrl+A makes the typed value
        # replace all of it, so the plug-in gets -6 dB (0.75 of Ceiling's range) only when both
        # the selection and the capitals reached the field.
        typed = len(session.out_lines())
        click(CEILING_FIELD)
        xdotool("key", "ctrl+a")
        xdotool("key", "--delay", "20", "minus", "6", "space", "shift+d", "shift+b", "Return")
        session.wait_for("the typed value", lambda: gestures(session, typed))
        got = gestures(session, typed)[-1]
        if got is None or abs(got - 0.75) > 1e-6:
            checks.append(f"Ctrl+A and '-6 DB' typed over the field gave {got}, not 0.75")

        # A key the page leaves alone stays in the page while a field has the focus: F8 there,
        # then Escape, which leaves the field.
        click(CEILING_FIELD)
        xdotool("key", "F8", "Escape")

        xdotool("key", "F7")
        session.wait_for("F7 at the host", lambda: "host key F7" in session.out_lines()[mark:])
        keys = [line for line in session.out_lines()[mark:] if line.startswith("host key ")]
        before = keys[:keys.index("host key F7")]
        if before:
            checks.append(f"keys at the host's window before F7: {before}")
    except (AssertionError, subprocess.SubprocessError) as error:
        checks.append(f"stopped: {error}")
    session.finish_checked(checks, "")


def main():
    checks = []
    run(sys.argv[1], sys.argv[2], checks)
    print("\n".join(checks) or "every key the page acted on stayed in the page; F7 reached the host")
    return 1 if checks else 0


if __name__ == "__main__":
    sys.exit(main())
