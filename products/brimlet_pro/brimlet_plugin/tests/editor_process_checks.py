"""The editor's web engine in its process of its own, seen from a host: the editor paints when
the host has GTK 2 or GTK 4 loaded before the bundle, keeps the keys typed into it and leaves the
ones it does not handle to the host's window, comes back after its editor host is killed while
the host lives on, keeps the size its corner grip was dragged to through the host's next
set_scale, and leaves no process behind when the host destroys it. Runs
clap-test-host's editor mode on a virtual display (scripts/with_display.sh)."""
import os
import subprocess
import sys
import time

from editor_processes import alive, descendants
from editor_session import EditorSession, WAIT_S

RENDERED = "DEBUG quorvane_plugin_diagnostics::page] page rendered instance=1 "
LOADED = "WebView page load state: Finished"
HOST_COLOUR = (0x30, 0x40, 0x5A)  # the test host's window background
# In the editor at 1151x658: the Ceiling value field, and the middle of the corner grip's drawn
# lines.
FIELD = ("222", "533")
GRIP = (1139, 646)


def fail(checks, what):
    checks.append(what)


def page_drawn(session, checks, label, tries=1):
    """The window shows the page (many colours, the dark background at a corner); a page that
    was just loaded again gets a few screenshots to paint."""
    for attempt in range(tries):
        name = f"{label.replace(' ', '_')}_{attempt}.png"
        width, height, pixels = session.screenshot(name)
        if (width, height) != (1151, 658):
            fail(checks, f"{label}: screenshot size {(width, height)}")
            return
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97)}
        corner = pixels[(height - 2) * width * 3 + 6:(height - 2) * width * 3 + 9]
        if len(colours) >= 16 and max(corner) < 96:
            return
    fail(checks, f"{label}: the page is not drawn ({len(colours)} colours, corner "
                 f"{tuple(corner)})")


def children(session):
    """The host's child processes as it lists them: {pid: name}."""
    mark = len(session.out_lines())
    session.command("children")
    session.wait_for("the children", lambda: "children listed" in session.out_lines()[mark:])
    found = {}
    for line in session.out_lines()[mark:]:
        if line.startswith("child "):
            _, pid, name = line.split(" ", 2)
            found[int(pid)] = name
    return found


def editor_host(session, checks, label):
    hosts = [pid for pid, name in children(session).items() if name == "editor-host"]
    if len(hosts) != 1:
        fail(checks, f"{label}: editor hosts beside the host: {hosts}")
        return None
    return hosts[0]


def xdotool(*words):
    subprocess.run(["xdotool", *words], check=True, timeout=WAIT_S)


def host_keys(session, since):
    return [line for line in session.out_lines()[since:] if line.startswith("host key ")]


def keys_route(session, checks, label):
    """A click in a control's value field gives the page the keyboard: what is typed there and
    Enter reach the page (the plug-in gets the typed value as a gesture) and not the host's
    window, so F7, which the page leaves unhandled, reaching the host afterwards is the page
    handing it on, not X passing every key up to the host's window."""
    mark = len(session.out_lines())
    xdotool("mousemove", "--sync", *FIELD, "click", "--repeat", "3", "1")
    typing = len(session.out_lines())
    xdotool("key", "--delay", "20", "minus", "3", "Return")
    session.wait_for("the typed value at the plug-in", lambda: any(
        line.startswith("param gesture end ") for line in session.out_lines()[typing:]))
    xdotool("key", "F7")
    session.wait_for("F7 at the host", lambda: "host key F7" in session.out_lines()[mark:])
    # Enter is the field's own: it must not reach the host's window as well.
    keys = host_keys(session, mark)
    if [key for key in keys if key != "host key F7"]:
        fail(checks, f"{label}: typed keys at the host's window: {keys}")


def pixel(width, pixels, x, y):
    at = (y * width + x) * 3
    return tuple(pixels[at:at + 3])


def grip_resize_kept(session, checks, label):
    """The page's corner grip dragged larger, then the host's set_scale at the same scale: the
    editor keeps the dragged size (get_size) and the page still reaches the window's far edges."""
    mark = len(session.out_lines())

    def requested():
        return [line.split()[1] for line in session.out_lines()[mark:]
                if line.endswith("(requested by the plug-in)")]
    # Step by step, each step's request answered before the next: the plug-in reads the pointer
    # itself when it takes the drag's start and each request, so a pointer that ran ahead of
    # them would only shorten the drag.
    # Each step waits for a size not asked for before: a step can be asked for twice, and a
    # repeat of the step before is not this step's answer.
    def sizes():
        return len(set(requested()))
    x, y = GRIP
    xdotool("mousemove", "--sync", str(x), str(y), "mousedown", "1")
    for step in range(1, 5):
        before = sizes()
        xdotool("mousemove", "--sync", str(x + 25 * step), str(y + 25 * step))
        session.wait_for(f"the grip's step {step}", lambda: sizes() > before)
    xdotool("mouseup", "1")
    size = requested()[-1]
    width, height = (int(n) for n in size.split("x"))
    if width <= 1151 or height <= 658:
        fail(checks, f"{label}: the grip dragged the window to {size}")
        return
    session.command("scale 1")
    session.wait_for("the scale", lambda: any(
        line.startswith("scaled ") for line in session.out_lines()[mark:]))
    scaled = [line for line in session.out_lines()[mark:] if line.startswith("scaled ")]
    if scaled != [f"scaled 1 {size}"]:
        fail(checks, f"{label}: after the grip and set_scale: {scaled}")
        return
    # The web view shrinking back shows the host's own background at the window's far edges.
    edges = [(width - 2, height // 2), (width // 2, height - 2), (width - 2, height - 2)]
    for shot in range(10):
        got_width, got_height, pixels = session.screenshot(f"scaled_{shot}.png")
        if (got_width, got_height) != (width, height):
            fail(checks, f"{label}: screenshot {(got_width, got_height)} after set_scale")
            return
        bare = [at for at in edges if pixel(width, pixels, *at) == HOST_COLOUR]
        if bare:
            fail(checks, f"{label}: the host's window shows at {bare} after set_scale")
            return


def run(host, bundle, preload, checks):
    label = os.path.basename(preload) if preload else "plain host"
    session = EditorSession(host, bundle, ["--preload", preload] if preload else [])
    try:
        session.wait_for_log(RENDERED)
        page_drawn(session, checks, label)
        first = editor_host(session, checks, label)
        if not preload:
            keys_route(session, checks, label)
            # On the page the keys just reached: a page reloaded a moment ago may not take the
            # grip's first press yet.
            grip_resize_kept(session, checks, label)
            session.command("resize 1151x658")
        if first is not None and not preload:
            # A crash of the editor host never reaches the host; the editor comes back.
            session.command(f"kill-child {first}")
            session.wait_for("the page again", lambda: session.log_text().count(LOADED) >= 2)
            if session.host.poll() is not None:
                fail(checks, f"{label}: the host ended after its editor host was killed")
            page_drawn(session, checks, label + " after the kill", tries=20)
            again = editor_host(session, checks, label + " after the kill")
            if again == first:
                fail(checks, f"{label}: the killed editor host still listed")
            first = again
        if first is not None:
            # Destroying the editor ends the editor host and WebKit's processes below it.
            ours = descendants(first)
            if len(ours) < 2:
                fail(checks, f"{label}: no web engine process below the editor host ({ours})")
            session.command("destroy")
            deadline = time.monotonic() + WAIT_S
            while time.monotonic() < deadline and any(alive(pid) for pid in ours):
                time.sleep(0.05)
            left = [pid for pid in ours if alive(pid)]
            if left:
                fail(checks, f"{label}: processes left after gui.destroy: {left}")
    except (AssertionError, subprocess.SubprocessError) as error:
        fail(checks, f"{label}: stopped: {error}")
    session.finish_checked(checks, f"{label}: ")


def main():
    host, bundle = sys.argv[1], sys.argv[2]
    failures = []
    for preload in (None, "libgtk-x11-2.0.so.0", "libgtk-4.so.1"):
        checks = []
        run(host, bundle, preload, checks)
        failures += checks
    if failures:
        print("\n".join(failures))
        return 1
    print("all editor process checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
