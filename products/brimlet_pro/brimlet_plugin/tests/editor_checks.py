"""The real bundle's editor from the outside, under a virtual display: the page renders and
reports it through page diagnostics, a screenshot shows it, and a browser on the bridge gets
the product's exact answers, events and pushes while the host hides, shows and destroys the
editor. Usage: editor_checks.py CLAP_TEST_HOST BUNDLE"""
import asyncio
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import WAIT_S, Bridge, Checks, EditorSession  # noqa: E402

OK = '{{"id":{},"result":{{"ok":true,"result":{}}}}}'
ERROR = '{{"error":"{}","id":{}}}'
LANGUAGES = '["system","en","ja","de","fr","es","zh-Hans"]'
OVERSAMPLING = (
    '{"metadata":{"custom_factors":[2,8,32,64],"default_state":{"adaa_enabled":true,'
    '"custom_factor":8,"effective_factor":16,"filter_order":8,"mode":"quality",'
    '"strict_ceiling":"limiter"},"filter_orders":[6,8,10,12],"modes":['
    '{"label":"1x (Off)","value":"off"},{"label":"4x (Eco)","value":"balanced"},'
    '{"label":"16x (Default)","value":"quality"},{"label":"32x (High CPU)","value":"ultra"},'
    '{"label":"64x (Very High CPU)","value":"maximum"}],"strict_ceiling_options":['
    '{"label":"Off","value":"off"},{"label":"Hard Clip","value":"hard_clip"},'
    '{"label":"Limiter","value":"limiter"}]},"state":{"adaa_enabled":true,"custom_factor":8,'
    '"effective_factor":16,"filter_order":8,"mode":"quality","strict_ceiling":"limiter"}}')

# Device commands through "execute_device_command" and the page's exact answer: a result
# (the record's JSON) or an error text.
DEVICE_CHECKS = [
    ({"type": "brimlet.get_oversampling"}, ("ok", OVERSAMPLING)),
    ({"type": "brimlet.set_phase_mode", "phase_mode": "minimum_phase"},
     ("ok", '{"options":[{"label":"Linear Phase","value":"linear_phase"},'
            '{"label":"Minimum Phase","value":"minimum_phase"}],"value":"minimum_phase"}')),
    ({}, ("error", "[INVALID_ARGUMENT] Unsupported Brimlet device command: missing type")),
    ({"type": "brimlet.unknown"},
     ("error", "[INVALID_ARGUMENT] Unsupported Brimlet device command: brimlet.unknown")),
    ({"type": "brimlet.set_telemetry_visible", "visible": True},
     ("error", "[INVALID_ARGUMENT] Unsupported Brimlet device command: "
               "brimlet.set_telemetry_visible")),
    ({"type": "brimlet.apply_preset", "preset_id": 3},
     ("error", "[INVALID_ARGUMENT] Preset id must be a string")),
    ({"type": "brimlet.step_active_preset", "step": "Next"},
     ("error", "[INVALID_ARGUMENT] Unknown preset step: Next")),
    ({"type": "brimlet.get_frame_rate"}, ("ok", "30")),
    ({"type": "brimlet.set_frame_rate", "frame_rate": 60}, ("ok", "60")),
    ({"type": "brimlet.set_loudness_reference", "loudness_reference": -14.0}, ("ok", "-14.0")),
    ({"type": "brimlet.set_loudness_reference", "loudness_reference": 0.5},
     ("error", "[INVALID_ARGUMENT] Invalid loudness reference: Loudness reference must be "
               "between -36 and 0 LUFS")),
    ({"type": "brimlet.set_loudness_reference", "loudness_reference": None}, ("ok", "null")),
    ({"type": "brimlet.set_loudness_reference"},
     ("error", "[INVALID_ARGUMENT] Loudness reference is required")),
    ({"type": "brimlet.get_loudness_reference"}, ("ok", "null")),
    ({"type": "brimlet.set_language_settings", "language": "ja"},
     ("ok", '{"language":"ja","supported_languages":' + LANGUAGES + '}')),
    ({"type": "brimlet.set_language_settings", "language": "xx"},
     ("error", "[INVALID_ARGUMENT] Unsupported Brimlet language: xx")),
    ({"type": "brimlet.set_diagnostic_settings", "crash_reporting_consent": False},
     ("ok", '{"crash_reporting_consent":false}')),
    ({"type": "brimlet.get_diagnostic_settings"}, ("ok", '{"crash_reporting_consent":false}')),
    ({"type": "brimlet.set_monitor_mode", "mode": "delta"},
     ("ok", '{"loudness_match":true,"mode":"delta"}')),
]

FIVE_LABELS = ["Ceiling", "Clean Below", "Curve", "Inflate", "Dry/Wet"]
SNAPSHOT_SECONDS = 2.0


def result_of(reply):
    return json.loads(reply)["result"]["result"]


def param_pushes(bridge, channel):
    return [m for m in bridge.pushes.get(channel, []) if m.get("type") == "parameter"]


def custom_events(bridge, channel):
    return [m["payload"] for m in bridge.pushes.get(channel, []) if m.get("type") == "custom"]


async def drive(session, checks):
    session.wait_for_log("DEBUG quorvane_plugin_diagnostics::page] page rendered instance=1 ")
    width, height, pixels = session.screenshot("shown.png")
    checks.equal("screenshot size", (width, height), (1151, 658))
    colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97)}
    checks.true("the page is drawn", len(colours) >= 16, f"({len(colours)} colours sampled)")
    corner = pixels[(height - 2) * width * 3 + 6:(height - 2) * width * 3 + 9]
    checks.true("the page's dark background", max(corner) < 96, f"(corner {tuple(corner)})")

    bridge = await Bridge.connect(session.bridge_url())
    # The latest custom event is replayed to a new subscriber before its reply.
    reply = await bridge.call("subscribe_device_events", {"channel": "__CHANNEL__:1"})
    checks.equal("subscription reply", reply, '{"id":1,"result":{"ok":true}}')
    checks.equal("replay before reply", bridge.order[:2], [("push", 1), ("reply", 1)])

    for command, (kind, expected) in DEVICE_CHECKS:
        call_id = bridge.next_id
        got = await bridge.device(command)
        want = OK.format(call_id, expected) if kind == "ok" else ERROR.format(expected, call_id)
        checks.equal(json.dumps(command), got, want)

    with open(session.settings_file) as f:
        stored = json.load(f)
    checks.equal("stored frame rate", stored.get("frame_rate"), 60)
    checks.equal("stored language", stored.get("language"), "ja")

    presets = result_of(await bridge.device({"type": "brimlet.list_presets"}))["presets"]
    factory = [p for p in presets if p["origin"] == "factory"]
    checks.equal("factory presets", len(factory), 9)
    checks.equal("first preset", (presets[0]["id"], presets[0]["name"]),
                 ("initial-state", "Default Preset"))
    for preset in presets:
        checks.equal(preset["name"] + " labels", [v["label"] for v in preset["values"]],
                     FIVE_LABELS)
    saved = result_of(await bridge.device({"type": "brimlet.save_user_preset", "name": "Mine"}))
    checks.equal("saved preset", (saved["active"]["name"], saved["active"]["dirty"]),
                 ("Mine", False))
    checks.equal("catalog after saving", [(p["name"], p["origin"]) for p in
                                          saved["catalog"]["presets"]][9:],
                 [("Mine", "user")])

    # Fifty edits of the two files sent at once, none awaited before the next: every one is
    # answered ok and every one is in its file, the consent as it was sent last.
    burst = []
    for i in range(50):
        if i % 7 == 3:
            burst.append({"type": "brimlet.set_diagnostic_settings",
                          "crash_reporting_consent": i % 2 == 0})
        elif i % 7 == 5:
            burst.append({"type": "brimlet.set_hover_help",
                          "hover_help": "hidden" if i % 2 else "shown"})
        else:
            burst.append({"type": "brimlet.save_user_preset", "name": f"burst {i}"})
    first_id = bridge.next_id
    for command in burst:
        await bridge.socket.send(json.dumps({"id": bridge.next_id, "command":
                                             "execute_device_command",
                                             "args": {"request": {"command": command}}}))
        bridge.next_id += 1
    answers = {}
    while len(answers) < len(burst):
        message = json.loads(await asyncio.wait_for(bridge.socket.recv(), WAIT_S))
        if "id" in message and message["id"] >= first_id:
            answers[message["id"]] = message
    checks.equal("burst answered ok", [i for i, m in answers.items() if "error" in m], [])
    with open(session.path("data", "Quorvane", "Brimlet Pro", "user_presets.json")) as f:
        names = {p["name"] for p in json.load(f)["presets"]}
    checks.equal("burst presets stored", sorted(c["name"] for c in burst
                                                if c["type"] == "brimlet.save_user_preset"
                                                and c["name"] not in names), [])
    with open(session.settings_file) as f:
        stored = json.load(f)
    last = {c["type"]: c for c in burst}
    checks.equal("burst consent stored", stored["diagnostics"]["crash_reporting_consent"],
                 last["brimlet.set_diagnostic_settings"]["crash_reporting_consent"])
    checks.equal("burst hover help stored", stored["hover_help"],
                 last["brimlet.set_hover_help"]["hover_help"])

    call_id = bridge.next_id
    checks.equal("notice sequence while shown", await bridge.call("brimlet.notice_sequence"),
                 f'{{"id":{call_id},"result":{{"sequence":1}}}}')
    call_id = bridge.next_id
    long_code = "c" * 150
    checks.equal("log_gui_error", await bridge.call(
        "brimlet.log_gui_error", {"code": long_code, "message": "boom"}),
        f'{{"id":{call_id},"result":{{"ok":true}}}}')
    session.wait_for_log("ERROR brimlet_pro_plugin::gui::runtime] code=" + "c" * 100 +
                         " instance=1 diagnostic_session_id=")
    telemetry = result_of(await bridge.device({"type": "brimlet.get_telemetry"}))
    checks.true("telemetry while shown", telemetry["visible"] is True and
                telemetry["telemetry"] is not None)

    # Parameter snapshots reach the browser about 60 times a second while the editor shows, and
    # fewer on a loaded machine: 22.5 a second came on two busy cores. Ten a second still tells
    # a steady stream from snapshots sent only on a change (none comes here) or once a second.
    before = len(param_pushes(bridge, 1))
    await bridge.collect(SNAPSHOT_SECONDS)
    rate = (len(param_pushes(bridge, 1)) - before) / SNAPSHOT_SECONDS
    print(f"snapshots while shown: {rate:.1f} a second")
    checks.true("snapshots while shown", 10 <= rate <= 100, f"({rate:.1f} a second)")

    def editor_events(kind):
        return [e for e in custom_events(bridge, 1) if e["type"] == kind]

    session.command("hide")
    await bridge.collect(WAIT_S, until=lambda: editor_events("brimlet.editor_hidden.v1"))
    hidden_events = [e for e in custom_events(bridge, 1) if e["type"] == "brimlet.editor_hidden.v1"]
    checks.equal("hide event", hidden_events, [{"sequence": 2, "type": "brimlet.editor_hidden.v1"}])
    call_id = bridge.next_id
    checks.equal("monitor released by hide", await bridge.device({"type": "brimlet.get_monitor"}),
                 OK.format(call_id, '{"loudness_match":true,"mode":"off"}'))
    call_id = bridge.next_id
    checks.equal("telemetry after hide", await bridge.device({"type": "brimlet.get_telemetry"}),
                 OK.format(call_id, '{"telemetry":null,"visible":false}'))
    before = len(param_pushes(bridge, 1))
    await bridge.collect(0.5)
    checks.equal("snapshots while hidden", len(param_pushes(bridge, 1)) - before, 0)

    session.command("show")
    await bridge.collect(WAIT_S, until=lambda: any(
        e["sequence"] >= 3 for e in editor_events("brimlet.editor_shown.v1")))
    shown_events = [e for e in custom_events(bridge, 1) if e["type"] == "brimlet.editor_shown.v1"]
    checks.equal("show event", shown_events[-1:], [{"sequence": 3, "type": "brimlet.editor_shown.v1"}])
    telemetry = result_of(await bridge.device({"type": "brimlet.get_telemetry"}))
    checks.true("telemetry shown again", telemetry["visible"] is True)
    width, height, pixels = session.screenshot("shown_again.png")
    checks.equal("screenshot after show", (width, height), (1151, 658))

    session.command("destroy")
    session.wait_for("the connection file to go", lambda: not session.connection_files())
    await bridge.socket.close()


def main():
    host, bundle = sys.argv[1], sys.argv[2]
    session = EditorSession(host, bundle)
    checks = Checks()
    try:
        asyncio.run(drive(session, checks))
    except Exception as error:  # the report below names it with everything else
        checks.failures.append(f"stopped: {type(error).__name__}: {error}")
    out, err, status = session.finish()
    lines = out.splitlines()
    checks.equal("host exit status", status, 0)
    checks.equal("host's account", [l for l in lines if l.startswith("gui.")],
                 ["gui.create x11", "gui.set_parent", "gui.show", "gui.hide", "gui.show",
                  "gui.destroy"])
    if checks.failures:
        print("\n".join(checks.failures))
        print("--- host output\n" + out + "--- host errors\n" + err[-4000:])
        print("--- scratch folder kept: " + session.scratch)
        return 1
    shutil.rmtree(session.scratch, ignore_errors=True)
    print("all editor checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
