"""The real Brimlet Pro bundle's editor in clap-test-host on a virtual display, with a scratch
home whose settings enable the browser bridge, and a WebSocket client on that bridge: what the
outside checks of the editor (editor_checks.py, user_files_checks.py) drive. Every wait is
bounded."""
import asyncio
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

import websockets

PLUGIN_TIMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                            "web", "sylk_remote", "proxy_backend.h")
UNITS_S = {"milliseconds": 0.001, "seconds": 1.0, "minutes": 60.0}


def plugin_time_s(name):
    """A time the plug-in itself keeps, in seconds, read where it is defined (the editor's
    proxy: `std::chrono::<unit> <name>{<count>}`), so that the checks follow the plug-in."""
    with open(PLUGIN_TIMES) as f:
        match = re.search(r"std::chrono::(\w+) " + name + r"\{(\d+)\}", f.read())
    if match is None or match.group(1) not in UNITS_S:
        raise RuntimeError(f"no time {name} in {PLUGIN_TIMES}")
    return int(match.group(2)) * UNITS_S[match.group(1)]


# How long the plug-in gives a new editor host to say it is ready: every wait of the checks
# (for the first page above all) is as long, so that a loaded machine makes them slower, never
# red.
WAIT_S = plugin_time_s("start_limit")
# The window in which the plug-in's third crash of the editor closes it.
CRASH_WINDOW_S = plugin_time_s("kCrashWindow")


def number_in(text):
    """The number a value text of the plug-in's starts with ("\u22123.5 dB": -3.5), or None."""
    match = re.match(r"^\s*([-+\u2212]?[\d.]+)", text)
    return float(match.group(1).replace("\u2212", "-")) if match else None


class EditorSession:
    """clap-test-host editor with the bundle; commands go to its standard input. Without audio
    the host prints the gestures and values the plug-in sends it. A session `sharing` another's
    user files uses that session's config and data folders, as a second host of the same user
    does; one given a `cache` folder uses it as its cache home (where the plug-in writes its
    editor host); `before_start` (session) runs just before the host starts; `extra_env` is
    added to the host's environment."""

    def __init__(self, host, bundle, extra_args=(), sharing=None, before_start=None, audio=True,
                 cache=None, extra_env=None):
        self.scratch = tempfile.mkdtemp(prefix="brimlet_editor_checks_")
        self.env = dict(os.environ)
        for name in ("home", "config", "data", "state", "cache", "tmp", "log"):
            os.makedirs(os.path.join(self.scratch, name))
        files = sharing.scratch if sharing else self.scratch
        self.env.update({
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": os.path.join(files, "config"),
            "XDG_DATA_HOME": os.path.join(files, "data"),
            "XDG_STATE_HOME": self.path("state"),
            "XDG_CACHE_HOME": cache or self.path("cache"),
            "TMPDIR": self.path("tmp"),
            "ZORV_LOG_DIR": self.path("log"),
            "ZORV_LOG": "info,quorvane_plugin_diagnostics::page=debug",
            "BRIMLET_SENTRY": "0",
        })
        self.env.update(extra_env or {})
        self.settings_file = os.path.join(files, "config", "Quorvane", "Brimlet Pro",
                                          "settings.json")
        self.presets_file = os.path.join(files, "data", "Quorvane", "Brimlet Pro",
                                         "user_presets.json")
        if not sharing:
            os.makedirs(os.path.dirname(self.settings_file))
            with open(self.settings_file, "w") as f:
                f.write('{"schema_version":5,"enable_gui_bridge":true}')
        if before_start:
            before_start(self)
        self.out = open(self.path("host.out"), "w+")
        self.err = open(self.path("host.err"), "w+")
        self.host = subprocess.Popen(
            [host, "editor", bundle, *(["--audio", "signal"] if audio else []), *extra_args],
            stdin=subprocess.PIPE,
            stdout=self.out, stderr=self.err, env=self.env, cwd=self.scratch, text=True)

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def command(self, line):
        self.host.stdin.write(line + "\n")
        self.host.stdin.flush()

    def finish(self):
        """Quits the host; its standard output and exit status."""
        if self.host.poll() is None:
            try:
                self.command("quit")
                self.host.stdin.close()
            except BrokenPipeError:
                pass
        try:
            status = self.host.wait(WAIT_S)
        except subprocess.TimeoutExpired:
            self.host.kill()
            status = self.host.wait()
        self.out.seek(0)
        self.err.seek(0)
        return self.out.read(), self.err.read(), status

    def finish_checked(self, checks, label):
        """Quits the host, a failing exit status one more of `checks`; with any failed check
        prints the host's output and keeps the scratch folder, else removes it."""
        out, err, status = self.finish()
        if status != 0:
            checks.append(f"{label}host exit status {status}")
        if checks:
            print("--- host output\n" + out + "--- host errors\n" + err[-4000:])
            print("--- scratch folder kept: " + self.scratch)
        else:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def out_lines(self):
        """What the host printed so far, line by line."""
        with open(self.path("host.out")) as f:
            return f.read().splitlines()

    def param_value(self, param_id):
        """The plug-in's value of a parameter, as the host prints it on `value ID`."""
        mark = len(self.out_lines())
        self.command(f"value {param_id}")
        line = self.wait_for(f"the value of {param_id}", lambda: next(
            (l for l in self.out_lines()[mark:] if l.startswith(f"param {param_id} ")), None))
        return float(line.split()[2])

    def log_text(self):
        text = ""
        for name in sorted(glob.glob(self.path("log", "*.log"))):
            with open(name, errors="replace") as f:
                text += f.read()
        return text

    def wait_for(self, what, predicate, seconds=WAIT_S, poll_s=0.05):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            if self.host.poll() is not None:
                raise AssertionError(f"the host ended while waiting for {what}")
            time.sleep(poll_s)
        raise AssertionError(f"timed out waiting for {what}")

    def wait_for_log(self, text):
        return self.wait_for(repr(text), lambda: text in self.log_text())

    def connection_files(self):
        return glob.glob(self.path("tmp", "quorvane_gui_bridge", "*.json"))

    def bridge_url(self):
        files = self.wait_for("the bridge's connection file", self.connection_files)
        # An editor opened again has a bridge of its own: the newest file is the open editor's.
        with open(max(files, key=os.path.getmtime)) as f:
            return json.load(f)["url"]

    def screenshot(self, name):
        png = self.path(name)
        self.command("screenshot " + png)

        def complete():
            try:
                with open(png, "rb") as f:
                    return f.read().endswith(b"IEND\xaeB`\x82")
            except FileNotFoundError:
                return False
        self.wait_for("the screenshot", complete)
        ppm = self.path(name + ".ppm")
        subprocess.run(["convert", png, "-depth", "8", "ppm:" + ppm], check=True, timeout=WAIT_S)
        with open(ppm, "rb") as f:
            data = f.read()
        magic, width, height, _, pixels = data.split(maxsplit=4)
        assert magic == b"P6"
        return int(width), int(height), pixels


class Checks:
    """Failures gathered, so that one run reports every check that did not hold."""

    def __init__(self):
        self.failures = []

    def equal(self, what, got, expected):
        if got != expected:
            self.failures.append(f"{what}:\n  got      {got}\n  expected {expected}")

    def true(self, what, condition, detail=""):
        if not condition:
            self.failures.append(f"{what} {detail}")

    def report(self, sessions, passed):
        """Prints the failures and keeps the sessions' scratch folders, or removes them and
        prints `passed`; the exit status."""
        if self.failures:
            print("\n".join(self.failures))
            for session in sessions:
                print("--- scratch folder kept: " + session.scratch)
            return 1
        for session in sessions:
            shutil.rmtree(session.scratch, ignore_errors=True)
        print(passed)
        return 0


class Bridge:
    """One browser on the bridge: calls by id, pushes sorted by channel."""

    def __init__(self, socket):
        self.socket = socket
        self.next_id = 1
        self.pushes = {}
        self.order = []  # ("push", channel) and ("reply", id) as they arrived

    @classmethod
    async def connect(cls, url):
        socket = await asyncio.wait_for(
            websockets.connect(url, max_size=None, ping_interval=None, compression=None), WAIT_S)
        return cls(socket)

    async def call(self, command, args=None):
        """The reply's text ({"id":..,"result":..} or {"error":..,"id":..}), compact."""
        call_id = self.next_id
        self.next_id += 1
        invoke = {"id": call_id, "command": command}
        if args is not None:
            invoke["args"] = args
        await self.socket.send(json.dumps(invoke, separators=(",", ":")))
        while True:
            text = await asyncio.wait_for(self.socket.recv(), WAIT_S)
            message = json.loads(text)
            if "channel" in message:
                self.pushes.setdefault(message["channel"], []).append(message["message"])
                self.order.append(("push", message["channel"]))
                continue
            self.order.append(("reply", message["id"]))
            if message["id"] == call_id:
                return text

    async def device(self, command):
        """A device command's reply through execute_device_command."""
        return await self.call("execute_device_command", {"request": {"command": command}})

    async def value_text(self, param_id):
        """The plug-in's text for its parameter's value."""
        reply = json.loads(await self.device({"type": "core.param.value.get",
                                              "param_id": int(param_id)}))
        return reply["result"]["result"]["text"]

    async def send_device(self, command):
        """Sends a device command without waiting for its reply; its call id."""
        call_id = self.next_id
        self.next_id += 1
        await self.socket.send(json.dumps({
            "id": call_id, "command": "execute_device_command",
            "args": {"request": {"command": command}}}, separators=(",", ":")))
        return call_id

    async def replies(self, ids):
        """The replies to the calls `ids`, parsed, by id; pushes met meanwhile are kept."""
        wanted, got = set(ids), {}
        while wanted - got.keys():
            message = json.loads(await asyncio.wait_for(self.socket.recv(), WAIT_S))
            if "channel" in message:
                self.pushes.setdefault(message["channel"], []).append(message["message"])
                self.order.append(("push", message["channel"]))
                continue
            self.order.append(("reply", message["id"]))
            if message["id"] in wanted:
                got[message["id"]] = message
        return got

    async def collect(self, seconds, until=None):
        """Takes pushes for `seconds`, or only until `until()` holds; answers whether it held."""
        deadline = time.monotonic() + seconds
        while True:
            if until is not None and until():
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return until is None
            try:
                text = await asyncio.wait_for(self.socket.recv(), left)
            except asyncio.TimeoutError:
                return until is None or until()
            message = json.loads(text)
            if "channel" in message:
                self.pushes.setdefault(message["channel"], []).append(message["message"])
                self.order.append(("push", message["channel"]))
