#!/usr/bin/env python3
"""Smoke test of the real desktop application: the grix binary under Xvfb, on a private session bus,
with a temporary HOME and runtime folder.

    tests/smoke/smoke_test.py path/to/grix [--artifacts DIR] [--bench N]

What it checks, as a user of the window would see it:
  - the window "Grix" appears undecorated at 1200 x 800 and asks for at least that size;
  - the page loads from the embedded files under the content-security policy (every script, style
    sheet and font applies; an injected inline script is refused), and a command round trip through
    grix://localhost/__ipc/ answers with the policy headers;
  - the tray menu "main-tray" (Show, Lock, Quit) works: Lock reaches the page as
    "tray-lock-requested", Show brings the window back, Quit ends the program with exit code 0;
  - a close request with the tray on hides the window and the program keeps running; a second start
    brings the window forward and exits 0; Ctrl+Shift+V brings it forward too;
  - the zoom keys do not zoom, the page cannot navigate away, and the window placement is kept;
  - the settings panel opens with its dialogs, and a backup goes through the desktop's save dialog.
The page is driven through WebKitWebDriver (the program's --automation mode). The tray menu is
driven over D-Bus (com.canonical.dbusmenu), as a tray host would.

--bench N starts the program N times and prints the time from start to the page's first paint and
the memory of the program and its web processes after a few seconds at idle.
"""

import argparse
import contextlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SESSION_MARK = "GRIX_SMOKE_PRIVATE_BUS"
TRAY_PATH = "/org/ayatana/NotificationItem/main_tray"
REQUIRED_TOOLS = ["Xvfb", "xdotool", "xwininfo", "xprop", "WebKitWebDriver", "gdbus", "dbus-run-session", "import",
                  "unzip"]

failures = []


def check(condition, what, detail=""):
    if condition:
        print(f"ok - {what}")
    else:
        print(f"FAIL - {what}" + (f": {detail}" if detail else ""))
        failures.append(what)
    return condition


def skip(what, why):
    print(f"skip - {what}: {why}")


def _slowdown():
    """How much longer than on a quick machine a real wait may take here: GRIX_TEST_SLOWDOWN, else
    from the cores this process may run on (a sanitizer build, Xvfb and WebKit share them)."""
    try:
        forced = float(os.environ.get("GRIX_TEST_SLOWDOWN", ""))
    except ValueError:
        forced = 0
    return forced if forced >= 1 else max(1.0, 4 / len(os.sched_getaffinity(0)))


SLOWDOWN = _slowdown()


def allow(seconds):
    """The allowance for a wait that takes `seconds` on a quick machine, scaled to this one."""
    return seconds * SLOWDOWN


def pause(seconds):
    """Gives the window time to do what it must not do (zoom, navigate, open a menu, move) before a
    check that it did not: there is no event to wait for when nothing happens. Scaled like every wait."""
    time.sleep(allow(seconds))


def wait_until(predicate, timeout, interval=0.1):
    """Polls `predicate` until it holds or `timeout` seconds (scaled to this machine) have passed."""
    deadline = time.monotonic() + allow(timeout)
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def run(cmd, env, timeout=10):
    try:
        return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=allow(timeout))
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(cmd, -1, "", f"{cmd[0]} timed out")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- X11 -----------------------------------------------------------------------------------------

class Display:
    """A private Xvfb server."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def main_window_id(env):
    """The program's top-level window "Grix" (the one carrying the Motif hints), or None."""
    result = run(["xdotool", "search", "--name", "^Grix$"], env)
    for wid in result.stdout.split():
        props = run(["xprop", "-id", wid, "_MOTIF_WM_HINTS", "WM_CLASS"], env).stdout
        if "com.grix.app" in props and "_MOTIF_WM_HINTS(" in props:
            return wid
    return None


def window_info(env, wid):
    out = run(["xwininfo", "-id", wid], env).stdout

    def number(label):
        match = re.search(label + r":\s+(-?\d+)", out)
        return int(match.group(1)) if match else None

    return {"x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y"),
            "width": number("Width"), "height": number("Height"),
            "viewable": "IsViewable" in out}


def is_viewable(env, wid):
    return window_info(env, wid)["viewable"]


def window_brightness(env, wid):
    """The mean brightness (0 to 1) of the window's content: 0 for an empty black window."""
    result = run(["import", "-window", wid, "-format", "%[fx:mean]", "info:"], env, timeout=20)
    try:
        return float(result.stdout.strip())
    except ValueError:
        return 0.0


def window_pid(env, wid):
    out = run(["xprop", "-id", wid, "_NET_WM_PID"], env).stdout
    match = re.search(r"= (\d+)", out)
    return int(match.group(1)) if match else None


# ---- WebDriver -----------------------------------------------------------------------------------

class WebDriver:
    def __init__(self, env, grix, args):
        self.port = free_port()
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                        stdout=self.log, stderr=self.log)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_until(lambda: self._reachable(), 10)
        self.started = time.time()
        answer = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": grix, "args": args}}}})
        if "sessionId" not in answer:
            raise RuntimeError(f"WebDriver session failed: {answer}")
        self.session = f"/session/{answer['sessionId']}"

    def _reachable(self):
        try:
            urllib.request.urlopen(self.base + "/status", timeout=1).read()
            return True
        except OSError:
            return False

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=allow(timeout)) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            return json.loads(error.read())["value"]

    def get(self, what):
        return self.request("GET", f"{self.session}/{what}")

    def execute(self, script, *args):
        """Runs `script` as the body of an async function in the page; returns its value."""
        wrapped = ("const done = arguments[arguments.length - 1];"
                   f"(async (...args) => {{ {script} }})(...Array.from(arguments).slice(0, -1))"
                   ".then(done, (e) => done({__error: String(e)}));")
        return self.request("POST", f"{self.session}/execute/async", {"script": wrapped, "args": list(args)})

    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the W3C web element identifier

    def find(self, xpath, timeout=15):
        """The element at `xpath`, waiting for it to appear; None when it does not."""
        def look():
            found = self.request("POST", f"{self.session}/element", {"using": "xpath", "value": xpath})
            return found.get(self.ELEMENT) if isinstance(found, dict) else None
        return wait_until(look, timeout, 0.2)

    def type_into(self, xpath, text):
        """Types `text` into the element at `xpath`. A text field is checked afterwards and typed again
        when it does not hold what was typed (on a loaded machine a key is now and then lost or doubled)."""
        element = self.find(xpath)
        if not element:
            return False
        before = self.request("GET", f"{self.session}/element/{element}/property/value")
        for _ in range(3):
            self.request("POST", f"{self.session}/element/{element}/value", {"text": text})
            if not isinstance(before, str):
                return True  # not a text field: nothing to check
            if self.request("GET", f"{self.session}/element/{element}/property/value") == before + text:
                return True
            self.request("POST", f"{self.session}/element/{element}/clear", {})
            before = ""
        return False

    def click(self, xpath):
        """Clicks the element at `xpath`. True once the driver dispatched the click; a click the driver
        refused (the element covered or not yet interactable while the page settles) is tried again
        for a few seconds, and the last refusal is printed when it never lands."""
        element = self.find(xpath)
        if not element:
            return False
        refusal = None
        for _ in range(10):
            answer = self.request("POST", f"{self.session}/element/{element}/click", {})
            if not (isinstance(answer, dict) and "error" in answer):
                return True
            refusal = f"{answer.get('error')}: {str(answer.get('message', ''))[:200]}"
            if answer.get("error") == "stale element reference":
                element = self.find(xpath)
                if not element:
                    break
            time.sleep(0.5)
        print(f"# the click on {xpath} was refused: {refusal}")
        return False

    def output(self):
        """What the driver and the program it started wrote (the program's stderr included)."""
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        if failures:
            lines = [l for l in self.output().splitlines() if "dbus-daemon" not in l and l.strip()]
            print("# program output:\n# " + "\n# ".join(lines[-80:]))
        try:
            self.request("DELETE", self.session, timeout=10)
        except OSError:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


# ---- the tray menu over D-Bus --------------------------------------------------------------------

def gdbus(env, *args, timeout=5):
    return run(["gdbus", "call", "--session", *args], env, timeout=timeout)


def tray_bus_name(env, pid):
    """The unique bus name of process `pid` that exports the tray icon "main-tray", or None."""
    bus = ("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus")
    names = gdbus(env, *bus, "--method", "org.freedesktop.DBus.ListNames").stdout
    for name in re.findall(r"'(:[0-9.]+)'", names):
        owner = gdbus(env, *bus, "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name).stdout
        if re.search(rf"\b{pid}\b", owner) is None:
            continue
        result = gdbus(env, "--dest", name, "--object-path", TRAY_PATH, "--method",
                       "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id", timeout=2)
        if result.returncode == 0:
            return name
    return None


def tray_property(env, bus, name):
    out = gdbus(env, "--dest", bus, "--object-path", TRAY_PATH, "--method",
                "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name).stdout
    match = re.search(r"<'([^']*)'>", out)
    return match.group(1) if match else out.strip()


def tray_menu(env, bus):
    """[(id, label)] of the tray menu's items, in order."""
    out = gdbus(env, "--dest", bus, "--object-path", TRAY_PATH + "/Menu", "--method",
                "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []").stdout
    return [(int(i), label) for i, label in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", out)]


def click_tray_item(env, bus, label):
    items = dict((text, ident) for ident, text in tray_menu(env, bus))
    if label not in items:
        raise RuntimeError(f"tray menu has no item {label}")
    gdbus(env, "--dest", bus, "--object-path", TRAY_PATH + "/Menu", "--method",
          "com.canonical.dbusmenu.Event", "--", str(items[label]), "clicked", "<0>", "0")


# ---- page scripts --------------------------------------------------------------------------------

PAGE_STATE = """
await document.fonts.ready;
const sheetsUsable = [...document.styleSheets].every((s) => { try { return s.cssRules.length > 0; } catch (e) { return false; } });
return {
  title: document.title, url: location.href, ready: document.readyState,
  appChildren: document.getElementById('app') ? document.getElementById('app').childElementCount : -1,
  background: getComputedStyle(document.body).backgroundColor,
  sheets: document.styleSheets.length, sheetsUsable,
  fonts: [...document.fonts].map((f) => [f.family, f.status]),
  unappliedSheets: [...document.querySelectorAll('link[rel=stylesheet]')]
    .filter((l) => { try { return !l.sheet || l.sheet.cssRules.length === 0; } catch (e) { return true; } })
    .map((l) => l.href),
  moduleScripts: document.querySelectorAll('script[type=module][src]').length,
  width: innerWidth, height: innerHeight, scale: devicePixelRatio,
};
"""

POLICY_ENFORCED = """
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
const script = document.createElement('script');
script.textContent = 'window.__smokeInline = 1';
document.head.append(script);
let external = 'allowed';
try { await fetch('https://example.org/'); } catch (e) { external = 'refused'; }
await new Promise((r) => setTimeout(r, 200));
return {inlineRan: window.__smokeInline === 1, external, violations};
"""

POST = """
const [path, body, type] = args;
const response = await fetch(path, {method: 'POST', headers: {'Content-Type': type || 'application/json'}, body});
return {status: response.status, type: response.headers.get('content-type'),
        csp: response.headers.get('content-security-policy'),
        nosniff: response.headers.get('x-content-type-options'), body: await response.text()};
"""

GET_PAGE = """
const response = await fetch('/some/deep/link');
const text = await response.text();
return {status: response.status, type: response.headers.get('content-type'),
        csp: response.headers.get('content-security-policy'),
        nosniff: response.headers.get('x-content-type-options'), isPage: text.includes('id="app"')};
"""

RECORD_EVENTS = """
const original = window.__grixEmit;
if (typeof original !== 'function') return false;
window.__smokeEvents = [];
Object.defineProperty(window, '__grixEmit', {
  value: (name, payload) => { window.__smokeEvents.push(name); return original(name, payload); },
  configurable: true, writable: false,
});
return true;
"""


# Bodies of 12 MB both ways through grix://: a note's body as JSON text (escapes and characters of every
# UTF-8 length), a file's bytes in the binary envelope and back as raw bytes, and a large request whose
# argument is of the wrong kind, which must still answer its status and error text. What was sent is
# compared with what came back in the page; the note and the file are deleted again.
LARGE_BODIES = """
const text = JSON.stringify({type: 'doc', content: [{type: 'paragraph', content: [{type: 'text',
  text: 'Grüße "quoted" C:\\\\x € 😀 \\u0001 '.repeat(400000)}]}]});
const created = await (await fetch('/__ipc/cmd/create_note', {method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify({title: 'large', body: text})})).json();
const note = await (await fetch('/__ipc/cmd/get_note', {method: 'POST', body: JSON.stringify({id: created})})).json();
await fetch('/__ipc/cmd/delete_note', {method: 'POST', body: JSON.stringify({id: created})});

const file = new Uint8Array(12 * 1024 * 1024);
for (let i = 0; i < file.length; i++) file[i] = (i * 2654435761) >>> 24;
const json = new TextEncoder().encode(JSON.stringify({name: 'large.bin', mimeType: 'application/octet-stream'}));
const key = new TextEncoder().encode('data');
const envelope = new Uint8Array(8 + 4 + json.length + 2 + key.length + 8 + file.length);
const view = new DataView(envelope.buffer);
envelope.set(new TextEncoder().encode('GRIXENV1'), 0);
view.setUint32(8, json.length, true);
envelope.set(json, 12);
let at = 12 + json.length;
view.setUint16(at, key.length, true);
envelope.set(key, at + 2);
at += 2 + key.length;
view.setBigUint64(at, BigInt(file.length), true);
envelope.set(file, at + 8);
const attached = await (await fetch('/__ipc/cmd/attach_file_bytes', {method: 'POST',
  headers: {'Content-Type': 'application/x-grix-envelope'}, body: envelope})).json();
const got = await fetch('/__ipc/cmd/get_attachment', {method: 'POST', body: JSON.stringify({fileId: attached.id})});
const bytes = new Uint8Array(await got.arrayBuffer());
await fetch('/__ipc/cmd/delete_attachment', {method: 'POST', body: JSON.stringify({fileId: attached.id})});

const refused = await fetch('/__ipc/cmd/save_search_index', {method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify({pad: text}).slice(0, -1) + ',"data":5}'});
return {
  textSent: text.length, textSame: note.body === text,
  bytesType: got.headers.get('content-type'), bytesSame: bytes.length === file.length && bytes.every((b, i) => b === file[i]),
  refusedStatus: refused.status, refusedBody: await refused.text(),
};
"""


def check_large_bodies(driver):
    # Each body crosses the web view in pieces of 8 KB: more than WebDriver's 30 s for a script may pass
    # on a slow machine.
    driver.request("POST", f"{driver.session}/timeouts", {"script": int(allow(120) * 1000)})
    result = driver.execute(LARGE_BODIES)
    check(isinstance(result, dict) and result.get("textSame") is True,
          "a note body of 12 MB goes through grix:// as JSON text and comes back byte for byte", str(result)[:300])
    check(isinstance(result, dict) and result.get("bytesSame") is True
          and result.get("bytesType") == "application/octet-stream",
          "a file of 12 MB goes in the envelope and comes back as the same raw bytes", str(result)[:300])
    check(isinstance(result, dict) and result.get("refusedStatus") == 400 and result.get("refusedBody")
          == '"invalid args `data` for command `save_search_index`: invalid type: integer `5`, expected a string"',
          "a large request with an argument of the wrong kind is refused with its status and error text",
          str(result)[:300])


def post(driver, path, body="{}", content_type="application/json"):
    return driver.execute(POST, path, body, content_type)


def recorded_events(driver):
    return driver.execute("return window.__smokeEvents || [];")


# ---- the checks ----------------------------------------------------------------------------------

EXPECTED_CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                "media-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
                "base-uri 'self'; frame-ancestors 'none'; form-action 'none'")


def check_window(env, wid):
    info = window_info(env, wid)
    check(info["viewable"] and (info["width"], info["height"]) == (1200, 800),
          "the window \"Grix\" is shown at 1200 x 800", str(info))
    hints = run(["xprop", "-id", wid, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS", "_NET_WM_ICON"], env).stdout
    motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (\S+), (\S+), (\S+)", hints)
    check(motif is not None and int(motif.group(1), 16) & 2 and int(motif.group(3).rstrip(","), 16) == 0,
          "the window asks for no decorations (no frame, no title bar, no shadow)", hints.splitlines()[0])
    check("program specified minimum size: 1200 by 800" in hints, "the window asks for at least 1200 x 800")
    check("Icon (32 x 32)" in hints, "the window carries its 32 x 32 icon")
    run(["xdotool", "windowsize", wid, "700", "500"], env)
    pause(0.7)
    info = window_info(env, wid)
    check(info["width"] >= 1200 and info["height"] >= 800, "the window cannot be made smaller than 1200 x 800", str(info))


def check_page(driver):
    state = driver.execute(PAGE_STATE)
    check(state.get("title") == "Grix" and state.get("url") == "grix://localhost/" and state.get("ready") == "complete",
          "the page \"Grix\" loads from grix://localhost/", str(state)[:300])
    check(state.get("appChildren", 0) > 0, "the page's script ran and mounted the application")
    check(state.get("background") == "rgb(0, 0, 0)", "the page document's inline style applies under the policy")
    check(state.get("sheets", 0) >= 2 and state.get("sheetsUsable"), "the page's style sheets apply")
    fonts = dict(state.get("fonts", []))
    check(fonts and "error" not in fonts.values() and "loaded" in fonts.values(),
          "the page's fonts load from the embedded files", str(fonts))
    check(state.get("moduleScripts", 0) >= 1 and state.get("unappliedSheets") == [],
          "every style sheet the document links applies", str(state.get("unappliedSheets")))
    check((state.get("width"), state.get("height"), state.get("scale")) == (1200, 800, 1),
          "the page fills the window at scale 1", str(state)[:200])

    enforced = driver.execute(POLICY_ENFORCED)
    check(not enforced.get("inlineRan") and "script-src-elem" in "".join(enforced.get("violations", []))
          and enforced.get("external") == "refused",
          "the content-security policy is enforced (inline script and foreign connections refused)", str(enforced))

    page = driver.execute(GET_PAGE)
    check(page.get("status") == 200 and page.get("isPage") and page.get("csp") == EXPECTED_CSP
          and page.get("nosniff") == "nosniff" and page.get("type", "").startswith("text/html"),
          "an unknown path serves the page with the policy headers", str(page))


def check_commands(driver):
    answer = post(driver, "/__ipc/cmd/is_auto_start_enabled")
    check(answer.get("status") == 200 and answer.get("body") == "false" and answer.get("type") == "application/json"
          and answer.get("csp") == EXPECTED_CSP and answer.get("nosniff") == "nosniff",
          "a command round trip answers 200 with its JSON value and the policy headers", str(answer))
    answer = post(driver, "/__ipc/cmd/no_such_command")
    check(answer.get("status") == 404 and answer.get("body") == '"Command no_such_command not found"',
          "an unknown command is refused with its JSON error text", str(answer))
    answer = post(driver, "/__ipc/cmd/save_settings", "{not json")
    check(answer.get("status") == 400 and answer.get("body", "").startswith('"'),
          "a malformed argument object is refused with an error text", str(answer))
    answer = post(driver, "/__ipc/host/minimize")
    check(answer.get("status") == 404 and answer.get("body") == '"Command minimize not found"',
          "host operations answer only their own names", str(answer))
    answer = post(driver, "/__ipc/host/window_is_maximized")
    check(answer.get("status") == 200 and answer.get("body") == "false", "the page can ask whether the window is maximized",
          str(answer))


def dialog_window(env, title):
    result = run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env)
    ids = result.stdout.split()
    return ids[0] if ids else None


def answer_dialog(env, title, dialog, *actions):
    """Focuses the desktop dialog `title` and runs the xdotool `actions` in it (keys, typing) until
    it closes. Keys sent before the dialog has taken the focus are lost on a loaded machine, so the
    actions are sent again while the dialog stays open (each sequence leaves the same answer)."""
    for _ in range(3):
        run(["xdotool", "windowfocus", "--sync", dialog], env)
        for action in actions:
            run(["xdotool", *action], env)
        if wait_until(lambda: dialog_window(env, title) is None, 5):
            return True
    return False


def check_dialogs(driver, env, work):
    """The native dialogs answer asynchronously: the page keeps working while one is open."""
    home = os.path.join(work, "home")
    driver.execute("window.__smokeDialog = fetch('/__ipc/host/save_dialog', {method: 'POST', "
                   "headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args[0])})"
                   ".then(async (r) => [r.status, await r.text()]); return true;",
                   {"defaultPath": os.path.join(home, "Export Ü.md"), "filters": [{"name": "Markdown", "extensions": ["md"]}]})
    dialog = wait_until(lambda: dialog_window(env, "Save"), 10)
    if not check(dialog is not None, "the save dialog opens"):
        return
    answer = post(driver, "/__ipc/cmd/is_auto_start_enabled")
    check(answer.get("status") == 200, "commands are answered while a dialog is open")
    answer_dialog(env, "Save", dialog, ["key", "Return"])
    result = driver.execute("return await window.__smokeDialog;")
    check(result == [200, json.dumps(os.path.join(home, "Export Ü.md"), ensure_ascii=False)],
          "the save dialog answers the chosen path", str(result))

    driver.execute("window.__smokeDialog = fetch('/__ipc/host/open_dialog', {method: 'POST', "
                   "headers: {'Content-Type': 'application/json'}, body: '{\"multiple\": true}'})"
                   ".then(async (r) => [r.status, await r.text()]); return true;")
    dialog = wait_until(lambda: dialog_window(env, "Open"), 10)
    if check(dialog is not None, "the open dialog opens"):
        answer_dialog(env, "Open", dialog, ["key", "Escape"])
        result = driver.execute("return await window.__smokeDialog;")
        check(result == [200, "null"], "a cancelled dialog answers null", str(result))

    answer = post(driver, "/__ipc/host/open_dialog", '{"filters": 3}')
    check(answer.get("status") == 400 and answer.get("body") == '"invalid dialog options: filters must be a list"',
          "malformed dialog options are refused with a clear text", str(answer))


def visible_windows(env):
    return sorted(run(["xdotool", "search", "--onlyvisible", "--name", ".*"], env).stdout.split())


def vault_commands_available(driver):
    answer = post(driver, "/__ipc/cmd/is_unlocked")
    return answer.get("status") == 200


SMOKE_PASSWORD = "smoke-test-password"
LOCK_BUTTON = "//button[@aria-label='Lock vault']"
UNLOCK_BUTTON = "//button[normalize-space()='Unlock Vault']"


CREATE_BUTTON = "//button[normalize-space()='Create Vault']"

# Notes every press and click that reaches the page, in the capture phase (before the page's own
# handlers), with the element it reached: whether a click the driver reports as done ever arrived.
WATCH_POINTER = """
window.__smokePointer = [];
if (!window.__smokePointerWatched) {
  window.__smokePointerWatched = true;
  for (const type of ['mousedown', 'mouseup', 'click']) {
    document.addEventListener(type, (e) => {
      const t = e.target instanceof Element ? e.target : null;
      const name = t ? `${t.tagName.toLowerCase()} "${(t.textContent || '').trim().slice(0, 24)}"` : String(e.target);
      window.__smokePointer.push(`${e.type} button ${e.button} at ${e.clientX},${e.clientY} on ${name}`);
    }, true);
  }
}
return true;
"""

# Where the create step stands: still offering "Create Vault" (enabled, no alert), busy, or past it.
CREATE_STATE = """
const button = [...document.querySelectorAll('button')].find((b) => /^(Create Vault|Creating\\.\\.\\.)$/.test(b.textContent.trim()));
const box = button ? button.getBoundingClientRect() : null;
return {
  button: button ? button.textContent.trim() + (button.disabled ? ' (disabled)' : '') : null,
  box: box ? [Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)] : null,
  alert: (document.querySelector('[role=alert]') || {}).textContent || null,
  words: document.querySelectorAll('[aria-label="Recovery words"] .word').length,
  pointer: window.__smokePointer || [],
};
"""


def click_create_vault(driver):
    """Clicks "Create Vault" and waits until the page has taken the click (busy, an alert, or the
    recovery phrase). A click the driver reported as dispatched that never reached the page (no
    press, no click event in the document) is the harness's loss, not the page's: it is dispatched
    again. A click that reached the button and left the page idle on the create screen is the page's
    fault, and the step fails with what the page saw."""
    for attempt in range(3):
        driver.execute(WATCH_POINTER)
        if not driver.click(CREATE_BUTTON):
            return False
        state = wait_until(lambda: _create_step_taken(driver.execute(CREATE_STATE)), 10)
        if state:
            return True
        state = driver.execute(CREATE_STATE)
        reached = [e for e in state.get("pointer", []) if e.startswith("click ")]
        if reached:
            print(f"# the click reached the page but the create screen stayed idle: {state}")
            return False
        print(f"# the driver's click on \"Create Vault\" never reached the page (attempt {attempt + 1}): {state}")
    return False


def _create_step_taken(state):
    if not isinstance(state, dict) or "__error" in state:
        return False
    return state.get("button") != "Create Vault" or bool(state.get("alert")) or state.get("words", 0) > 0


def create_vault_journey(driver, env, wid, artifacts):
    """Create a vault through the page and read its recovery phrase; True once the workspace is shown."""
    created = (driver.type_into("//input[@id='vault-password-new']", SMOKE_PASSWORD)
               and driver.type_into("//input[@id='vault-password-confirm']", SMOKE_PASSWORD)
               and click_create_vault(driver))
    if not check(created, "the page offers to create a vault and takes the new password"):
        return False
    words = wait_until(lambda: driver.execute(
        "return [...document.querySelectorAll('[aria-label=\"Recovery words\"] .word')].map((w) => w.textContent);"), 60)
    if not check(isinstance(words, list) and len(words) == 24, "the new vault's 24 recovery words are shown",
                 str(words)[:200]):
        # What the person would be looking at: the screen's text, the main button and any alert.
        print("# the page shows: " + str(driver.execute(
            "const b = [...document.querySelectorAll('button')].map((e) => `${e.textContent.trim()}${e.disabled ? ' (disabled)' : ''}`);"
            "return {text: document.body.innerText.slice(0, 600), buttons: b, "
            "active: document.activeElement && document.activeElement.id};"))
              + "; unlocked: " + str(post(driver, "/__ipc/cmd/is_unlocked").get("body")))
        return False
    if artifacts:
        run(["import", "-window", wid, os.path.join(artifacts, "smoke-recovery-key.png")], env)
    driver.click("//label[contains(., 'I have written these 24 words down')]")
    driver.click("//button[normalize-space()='Continue']")
    shown = check(driver.find(LOCK_BUTTON) is not None and post(driver, "/__ipc/cmd/is_unlocked").get("body") == "true",
                  "after Continue the workspace is shown and the vault is unlocked")
    if artifacts:
        time.sleep(0.8)
        run(["import", "-window", wid, os.path.join(artifacts, "smoke-workspace.png")], env)
    return shown


def page_session_journey(driver, env, wid, artifacts):
    """Create a vault, read the recovery phrase, lock and unlock, all through the page as a person would."""
    if not vault_commands_available(driver):
        skip("the create-unlock-lock journey", "the session commands are not bound")
        return False
    if not create_vault_journey(driver, env, wid, artifacts):
        return False
    driver.click(LOCK_BUTTON)
    check(driver.find(UNLOCK_BUTTON) is not None and post(driver, "/__ipc/cmd/is_unlocked").get("body") == "false",
          "the page's lock button locks the vault and shows the unlock screen")
    if artifacts:
        time.sleep(0.8)
        run(["import", "-window", wid, os.path.join(artifacts, "smoke-unlock.png")], env)
    driver.type_into("//input[@id='vault-password']", SMOKE_PASSWORD)
    driver.click(UNLOCK_BUTTON)
    return check(driver.find(LOCK_BUTTON) is not None and post(driver, "/__ipc/cmd/is_unlocked").get("body") == "true",
                 "the password unlocks the vault again through the page")


NOTE_LIST = "//section[@aria-label='Notes']"
NOTE_TITLE = "//input[@aria-label='Note title']"
NOTE_BODY = "//*[@aria-label='Note body'][@contenteditable='true']"
SEARCH_FIELD = "//input[@aria-label='Search notes and tags']"
SAVED_STATE = "//section[@aria-label='Editor']//span[contains(@class, 'save-state')][normalize-space()='Saved']"


def note_card(title):
    return f"{NOTE_LIST}//*[@role='button'][starts-with(@aria-label, '{title}, updated')]"


def list_titles(driver):
    titles = driver.execute("return [...document.querySelectorAll('section[aria-label=\"Notes\"] .title')]"
                            ".map((t) => t.textContent.trim());")
    return titles if isinstance(titles, list) else []


def workspace_journey(driver, env, wid, artifacts):
    """Write a note through the editor, find it in the list and by search, lock and unlock: the note is still there."""
    def shot(name):
        if artifacts:
            time.sleep(1.0)  # the entrance animations and the next frame of the window
            run(["import", "-window", wid, os.path.join(artifacts, name)], env)

    title, text, word = "Smoke test note", "Written in the real window by the smoke test.", "window"
    if not check(driver.click("//button[@aria-label='New note']") and driver.find(note_card("Untitled Note")) is not None,
                 "the rail's New note button adds \"Untitled Note\" to the list"):
        return
    driver.click(note_card("Untitled Note"))
    opened = wait_until(lambda: driver.execute(
        "const t = document.querySelector('input[aria-label=\"Note title\"]'); return t ? t.value : null;")
        == "Untitled Note", 15)
    if not check(opened, "a click on the card opens the note in the editor"):
        return
    title_field = driver.find(NOTE_TITLE)
    driver.request("POST", f"{driver.session}/element/{title_field}/clear", {})
    driver.type_into(NOTE_TITLE, title)
    driver.click(NOTE_BODY)
    driver.type_into(NOTE_BODY, text)
    stored = wait_until(lambda: driver.find(SAVED_STATE, timeout=0) is not None and any(
        n.get("title") == title for n in json.loads(post(driver, "/__ipc/cmd/list_notes").get("body") or "[]")), 20)
    check(stored, "the title and body typed into the editor are saved to the vault")
    check(driver.find(note_card(title)) is not None, "the list shows the note under its new title", str(list_titles(driver)))
    shot("smoke-note-written.png")

    driver.click("//button[@aria-label='New note']")
    driver.find(note_card("Untitled Note"))
    driver.type_into(SEARCH_FIELD, word)
    found = wait_until(lambda: list_titles(driver) == [title], 15)
    check(found, "a word of the note's body finds it, and only it", str(list_titles(driver)))
    shot("smoke-note-search.png")
    driver.click("//button[@aria-label='Clear search']")
    check(wait_until(lambda: len(list_titles(driver)) == 2, 10), "clearing the search shows both notes again",
          str(list_titles(driver)))

    driver.click(LOCK_BUTTON)
    locked = driver.find(UNLOCK_BUTTON) is not None
    check(locked and title not in (page_text(driver, "//body") or ""), "the lock hides the notes")
    driver.type_into("//input[@id='vault-password']", SMOKE_PASSWORD)
    driver.click(UNLOCK_BUTTON)
    check(driver.find(LOCK_BUTTON) is not None and driver.find(note_card(title)) is not None,
          "after unlocking the note is still in the list")
    driver.click(note_card(title))
    body = wait_until(lambda: text in (page_text(driver, NOTE_BODY) or ""), 15)
    check(body, "the note opens with the text written before the lock", str(page_text(driver, NOTE_BODY)))
    shot("smoke-note-reopened.png")


SETTINGS_BUTTON = "//button[@aria-label='Settings']"
SETTINGS_PANEL = "//div[@role='dialog'][.//h2[normalize-space()='Settings']]"


def dialog_frame(title):
    return f"//div[@role='dialog'][.//h2[normalize-space()='{title}']]"


def page_text(driver, xpath):
    return driver.execute("const n = document.evaluate(args[0], document, null, 9, null).singleNodeValue;"
                          "return n ? n.textContent : null;", xpath)


def settings_backup_journey(driver, env, wid, work, artifacts):
    """Open the settings panel, look at its dialogs, and back the vault up through the desktop's own save dialog."""
    def shot(name):
        if artifacts:
            time.sleep(1.5)  # the entrance animations and the next frame of the window
            run(["import", "-window", wid, os.path.join(artifacts, name)], env)

    if not check(driver.click(SETTINGS_BUTTON) and driver.find(SETTINGS_PANEL) is not None,
                 "the sidebar's Settings button opens the settings panel"):
        return
    check("v2.3.1" in (page_text(driver, SETTINGS_PANEL) or ""), "the settings panel shows the version")
    shot("smoke-settings.png")
    for opener, title, shot_name in (("Change", "Change Password", "smoke-settings-password.png"),
                                     ("Delete Vault", "Delete Vault", "smoke-settings-delete.png")):
        driver.click(f"//button[normalize-space()='{opener}']")
        opened = driver.find(dialog_frame(title), timeout=5) is not None
        check(opened, f"the settings panel opens its \"{title}\" dialog")
        shot(shot_name)
        driver.click(f"{dialog_frame(title)}//button[normalize-space()='Cancel']")
        check(wait_until(lambda: driver.find(dialog_frame(title), timeout=0) is None, 5),
              f"Cancel closes the \"{title}\" dialog")

    # The backup: the save dialog proposes "grix-backup.grix"; the path is typed into its name field,
    # as a person may, so the archive lands in a known place.
    archive = os.path.join(work, "home", "smoke-backup.grix")
    driver.click(f"{SETTINGS_PANEL}//button[normalize-space()='Export Backup']")
    dialog = wait_until(lambda: dialog_window(env, "Save"), 10)
    if not check(dialog is not None, "Export Backup opens the desktop's save dialog"):
        return
    answer_dialog(env, "Save", dialog, ["key", "ctrl+a"], ["type", "--delay", "5", archive], ["key", "Return"])
    done = wait_until(lambda: "Vault exported successfully" in (page_text(driver, SETTINGS_PANEL) or ""), 20)
    check(done and os.path.exists(archive), "the backup is written where the save dialog said",
          str(page_text(driver, SETTINGS_PANEL))[-200:])
    if os.path.exists(archive):
        tested = run(["unzip", "-tq", archive], env)
        check(tested.returncode == 0, "the backup is a sound ZIP archive", tested.stdout + tested.stderr)
    check("Last backup: today" in (page_text(driver, SETTINGS_PANEL) or ""), "the panel shows today's backup")
    shot("smoke-settings-backup.png")
    driver.click(f"{SETTINGS_PANEL}//button[@aria-label='Close']")
    check(wait_until(lambda: driver.find(SETTINGS_PANEL, timeout=0) is None, 5), "the settings panel closes")


def main_flow(grix, env, work, artifacts):
    driver = WebDriver(env, grix, ["--automation"])
    wid = wait_until(lambda: main_window_id(env), 20)
    if not check(wid is not None, "the window \"Grix\" appears"):
        driver.stop()
        return
    pid = window_pid(env, wid)
    check_window(env, wid)
    check_page(driver)
    check_commands(driver)

    check(driver.execute(RECORD_EVENTS) is True, "the page installed its event receiver")
    bus = wait_until(lambda: tray_bus_name(env, pid), 10)
    if check(bus is not None, "the tray icon \"main-tray\" is published on the session bus"):
        check(tray_property(env, bus, "Id") == "main-tray" and tray_property(env, bus, "Title") == "Grix",
              "the tray icon is \"main-tray\" titled \"Grix\"")
        check([label for _, label in tray_menu(env, bus)] == ["Show", "Lock", "Quit"],
              "the tray menu holds Show, Lock, Quit", str(tray_menu(env, bus)))
        click_tray_item(env, bus, "Lock")
        events = wait_until(lambda: recorded_events(driver), 5)
        check(events == ["tray-lock-requested"], "tray Lock reaches the page as \"tray-lock-requested\"", str(events))

    # Zoom keys do nothing.
    run(["xdotool", "windowfocus", "--sync", wid], env)
    for key in ["ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0"]:
        run(["xdotool", "key", "--clearmodifiers", key], env)
    pause(0.3)
    size = driver.execute("return [innerWidth, devicePixelRatio, visualViewport.scale];")
    check(size == [1200, 1, 1], "the zoom keys do not zoom the page", str(size))

    # Navigation stays on the page's origin; new windows are refused.
    opened = driver.execute("const w = window.open('https://example.org/'); location.href = 'https://example.org/'; "
                            "return w === null;")
    pause(0.8)
    check(opened is True and driver.get("url") == "grix://localhost/",
          "the page cannot navigate away or open windows", str(driver.get("url")))

    # Maximize without a window manager: nothing changes, and the page still gets its answer.
    started = time.monotonic()
    answer = post(driver, "/__ipc/host/window_toggle_maximize")
    check(answer.get("status") == 200 and time.monotonic() - started < allow(3),
          "window_toggle_maximize answers even when no window manager acts on it", str(answer))

    check_dialogs(driver, env, work)

    # The engine's context menu offers nothing of a browser (back, reload, new windows, downloads):
    # on the locked screen no menu opens at all.
    info = window_info(env, wid)
    before = visible_windows(env)
    run(["xdotool", "mousemove", "--sync", str(info["x"] + 600), str(info["y"] + 600), "click", "3"], env)
    pause(0.6)
    check(visible_windows(env) == before, "a right click on the page opens no browser menu")
    run(["xdotool", "key", "Escape"], env)

    unlocked_flow = page_session_journey(driver, env, wid, artifacts)
    if unlocked_flow:
        workspace_journey(driver, env, wid, artifacts)
        settings_backup_journey(driver, env, wid, work, artifacts)
        check_large_bodies(driver)

    # Close with the tray on: hidden, still running (and still unlocked when a vault is open).
    post(driver, "/__ipc/host/window_close")
    check(wait_until(lambda: not is_viewable(env, wid), 5), "a close request with the tray on hides the window")
    check(pid is not None and os.path.exists(f"/proc/{pid}"), "the program keeps running in the tray")
    ticks = driver.execute("let n = 0; const t = setInterval(() => n++, 20); "
                           "await new Promise((r) => setTimeout(r, 1000)); clearInterval(t); "
                           "return [n, document.visibilityState];")
    # 50 at full pace; a throttled hidden page gets 1 or 2. A loaded machine may lose some.
    check(isinstance(ticks, list) and ticks[0] >= 10, "the page's timers keep their pace while the window is hidden",
          str(ticks))
    if unlocked_flow:
        check(post(driver, "/__ipc/cmd/is_unlocked").get("body") == "true", "closing to the tray keeps the vault unlocked")

    # A second start brings the window forward and ends with 0.
    started = time.monotonic()
    second = subprocess.run([grix], env=env, capture_output=True, text=True, timeout=allow(20))
    check(second.returncode == 0 and time.monotonic() - started < allow(10), "a second start hands over and exits 0",
          f"exit {second.returncode}: {second.stderr.strip()[-300:]}")
    check(wait_until(lambda: is_viewable(env, wid), 5), "the second start brought the window back")
    check(window_pid(env, main_window_id(env)) == pid, "the first instance is still the one running")

    # The global shortcut brings it forward as well.
    post(driver, "/__ipc/host/window_close")
    wait_until(lambda: not is_viewable(env, wid), 5)
    driver.execute("window.__smokeEvents = []; return true;")
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+v"], env)
    check(wait_until(lambda: is_viewable(env, wid), 5), "Ctrl+Shift+V brings the hidden window forward")
    if unlocked_flow:
        events = wait_until(lambda: recorded_events(driver), 5)
        check(events == ["global-hotkey-triggered"], "Ctrl+Shift+V reaches the page as \"global-hotkey-triggered\"",
              str(events))
    else:
        skip("\"global-hotkey-triggered\" in the page", "it needs an unlocked vault (session commands not bound yet)")
        check(recorded_events(driver) == [], "Ctrl+Shift+V sends no event while the vault is locked")

    # Tray Show after a close.
    if bus:
        post(driver, "/__ipc/host/window_close")
        wait_until(lambda: not is_viewable(env, wid), 5)
        click_tray_item(env, bus, "Show")
        check(wait_until(lambda: is_viewable(env, wid), 5), "tray Show brings the window back")

    # The frameless window's own edges resize it, never below the minimum size.
    info = window_info(env, wid)
    edge_x, middle_y = info["x"] + info["width"] - 2, info["y"] + info["height"] // 2
    run(["xdotool", "mousemove", "--sync", str(edge_x), str(middle_y), "mousedown", "1",
         "mousemove", "--sync", str(edge_x + 150), str(middle_y), "mouseup", "1"], env)
    check(wait_until(lambda: window_info(env, wid)["width"] == 1350, 3),
          "dragging the window's right edge widens it", str(window_info(env, wid)))
    pause(0.5)  # the borders follow the new size at the next layout
    edge_x = info["x"] + 1350 - 3  # not where the pointer already is: xdotool's --sync waits for a move
    run(["xdotool", "mousemove", "--sync", str(edge_x), str(middle_y), "mousedown", "1",
         "mousemove", "--sync", str(edge_x - 500), str(middle_y), "mouseup", "1"], env)
    check(wait_until(lambda: window_info(env, wid)["width"] == 1200, 3), "dragging it inward stops at 1200 pixels",
          str(window_info(env, wid)))

    # A press in the page followed by window_start_dragging moves the window with the pointer, as the
    # title bar does.
    info = window_info(env, wid)
    if info["x"] is None:
        driver.stop()
        return
    grab_x, grab_y = info["x"] + 600, info["y"] + 20
    run(["xdotool", "mousemove", "--sync", str(grab_x), str(grab_y), "mousedown", "1"], env)
    post(driver, "/__ipc/host/window_start_dragging")
    run(["xdotool", "mousemove", "--sync", str(grab_x + 60), str(grab_y + 40), "sleep", "0.2", "mouseup", "1"], env)
    moved = wait_until(lambda: (window_info(env, wid)["x"], window_info(env, wid)["y"]) == (info["x"] + 60, info["y"] + 40), 3)
    check(moved, "window_start_dragging moves the window with the held button", f"{info} -> {window_info(env, wid)}")
    # Without a held button it does nothing.
    post(driver, "/__ipc/host/window_start_dragging")
    run(["xdotool", "mousemove", "--sync", str(grab_x + 300), str(grab_y + 300)], env)
    pause(0.3)
    check((window_info(env, wid)["x"], window_info(env, wid)["y"]) == (info["x"] + 60, info["y"] + 40),
          "window_start_dragging without a held button leaves the window where it is")

    # The placement is kept: move the window and let the program save it.
    run(["xdotool", "windowmove", "--sync", wid, "140", "90"], env)
    state_file = os.path.join(work, "home", ".config", "com.grix.app", ".window-state.json")
    saved = wait_until(lambda: _read_json(state_file).get("main", {}).get("x") == 140, 5)
    check(saved, "the window placement is written to .window-state.json", str(_read_json(state_file)))

    if artifacts:
        shot = os.path.join(artifacts, "smoke-window.png")
        run(["import", "-window", "root", shot], env)
        print(f"# screenshot: {shot}")

    if pid and os.path.exists(f"/proc/{pid}"):
        os.kill(pid, signal.SIGTERM)
    check(wait_until(lambda: not os.path.exists(f"/proc/{pid}") or _is_zombie(pid), 10),
          "SIGTERM ends the program")
    driver.stop()


def quit_flow(grix, env, work):
    """A plain start (no automation): stderr stays clean, the placement is restored, tray Quit exits 0."""
    log_path = os.path.join(work, "plain-run.log")
    with open(log_path, "w") as log:
        process = subprocess.Popen([grix], env=env, stdout=log, stderr=log)
    try:
        wid = wait_until(lambda: main_window_id(env), 20)
        if not check(wid is not None and wait_until(lambda: is_viewable(env, wid), 5), "a plain start shows the window"):
            return
        info = window_info(env, wid)
        check((info["x"], info["y"]) == (140, 90), "the next start restores the window's position", str(info))
        bus = wait_until(lambda: tray_bus_name(env, process.pid), 10)
        pause(0.5)
        with open(log_path) as log:
            output = log.read()
        check("Failed to register global shortcut" not in output and "Failed to create tray icon" not in output,
              "the shortcut and the tray are set up without errors", output[-500:])
        if not check(bus is not None, "the tray icon is published"):
            return

        # A web process that dies is replaced and the page drawn again.
        check(wait_until(lambda: window_brightness(env, wid) > 0.0005, 30), "the page is drawn in the window")
        web = [p for p in process_tree(process.pid) if memory_kib(p)["name"].startswith("WebKitWebProces")]
        if check(len(web) == 1, "the page runs in one web process", str(web)):
            os.kill(web[0], signal.SIGKILL)
            replaced = wait_until(lambda: [p for p in process_tree(process.pid)
                                           if memory_kib(p)["name"].startswith("WebKitWebProces") and p != web[0]], 15)
            check(replaced and wait_until(lambda: window_brightness(env, wid) > 0.0005, 30),
                  "after its web process is killed the page is loaded and drawn again")
            with open(log_path) as log:
                check("reloading the page" in log.read(), "the lost web process is reported on standard error")
        click_tray_item(env, bus, "Quit")
        try:
            code = process.wait(timeout=allow(15))
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "tray Quit ends the program with exit code 0", str(code))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def _read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1].startswith("Z")
    except OSError:
        return True


# ---- benchmark -----------------------------------------------------------------------------------

def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().split(") ")[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def memory_kib(pid):
    values = {}
    for name, field in (("status", "VmHWM"), ("status", "VmRSS"), ("smaps_rollup", "Pss")):
        try:
            with open(f"/proc/{pid}/{name}") as f:
                match = re.search(rf"^{field}:\s+(\d+) kB", f.read(), re.M)
                values[field] = int(match.group(1)) if match else 0
        except OSError:
            values[field] = 0
    try:
        with open(f"/proc/{pid}/comm") as f:
            values["name"] = f.read().strip()
    except OSError:
        values["name"] = "?"
    return values


def bench(grix, env, runs, work):
    paints, totals = [], []
    for i in range(runs):
        shutil.rmtree(os.path.join(work, "home"), ignore_errors=True)
        os.makedirs(os.path.join(work, "home"))
        driver = WebDriver(env, grix, ["--automation"])
        paint = driver.execute("""
          for (let i = 0; i < 100; i++) {
            const entry = performance.getEntriesByName('first-contentful-paint')[0];
            if (entry) return performance.timeOrigin + entry.startTime;
            await new Promise((r) => setTimeout(r, 50));
          }
          return null;""")
        if isinstance(paint, (int, float)):
            paints.append(paint - driver.started * 1000)
        wid = main_window_id(env)
        pid = window_pid(env, wid) if wid else None
        time.sleep(5)
        if pid:
            parts = [memory_kib(p) for p in process_tree(pid)]
            parts = [p for p in parts if p["VmRSS"] > 0]
            totals.append(parts)
        driver.stop()
        if pid and os.path.exists(f"/proc/{pid}"):
            os.kill(pid, signal.SIGTERM)
            wait_until(lambda: not os.path.exists(f"/proc/{pid}") or _is_zombie(pid), 10)
    if paints:
        paints.sort()
        print(f"start-up to first contentful paint: median {paints[len(paints) // 2]:.0f} ms, "
              f"min {paints[0]:.0f} ms, max {paints[-1]:.0f} ms over {len(paints)} starts")
    if totals:
        last = totals[-1]
        for p in last:
            print(f"  {p['name']:<22} peak RSS {p['VmHWM'] / 1024:7.1f} MiB  RSS {p['VmRSS'] / 1024:7.1f} MiB  "
                  f"PSS {p['Pss'] / 1024:7.1f} MiB")
        hwm = sorted(sum(p["VmHWM"] for p in run_) / 1024 for run_ in totals)
        pss = sorted(sum(p["Pss"] for p in run_) / 1024 for run_ in totals)
        print(f"memory at idle (all processes): sum of peak RSS median {hwm[len(hwm) // 2]:.1f} MiB, "
              f"PSS median {pss[len(pss) // 2]:.1f} MiB")


# ---- the program's surroundings ------------------------------------------------------------------

def run_on_private_bus():
    """Starts this script again on a session bus of its own (once), so that no desktop session of the
    caller is touched."""
    if os.environ.get(SESSION_MARK) != "1":
        os.environ[SESSION_MARK] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])


def program_env(work, display):
    """The program's environment: a fresh HOME and runtime folder under `work`, the test's X server and
    session bus."""
    os.makedirs(os.path.join(work, "home"))
    os.makedirs(os.path.join(work, "run"), mode=0o700)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.path.join(work, "home"),
        "XDG_RUNTIME_DIR": os.path.join(work, "run"),
        "DISPLAY": display.name,
        "GDK_BACKEND": "x11",
        "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
        "NO_AT_BRIDGE": "1",
        "LANG": "C.UTF-8",
        # A sanitizer build: GTK and WebKit keep caches alive until exit, which the leak check
        # would report; memory errors are still caught.
        "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])),
        "UBSAN_OPTIONS": ":".join(filter(None, [os.environ.get("UBSAN_OPTIONS"), "print_stacktrace=1"])),
    }
    # WebKit's own switches (renderer, compositing) and GStreamer's (GST_DEBUG, or GST_PLUGIN_SYSTEM_PATH_1_0
    # naming a folder with links to only some plug-ins, to run without a decoder) pass through, to compare
    # configurations.
    env.update({k: v for k, v in os.environ.items() if k.startswith(("WEBKIT_", "GST_"))})
    return env


@contextlib.contextmanager
def window_session(prefix, tools=REQUIRED_TOOLS, keep_work=False):
    """One run of the program's window: this script on a session bus of its own, an X server, and a
    scratch folder holding the program's HOME. Yields (work, env). A machine without one of `tools`
    ends the script there, naming them, since nothing can be checked without them."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print(f"FAIL - missing tools: {' '.join(missing)} (scripts/install-deps.sh installs them)")
        sys.exit(1)
    run_on_private_bus()
    work = tempfile.mkdtemp(prefix=prefix)
    display = Display()
    try:
        yield work, program_env(work, display)
    finally:
        display.stop()
        if not keep_work:
            shutil.rmtree(work, ignore_errors=True)


def verdict(what):
    """The exit status of a checking script, with its last line: how many checks failed, or that all of
    `what` passed."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print(f"all {what} checks passed")
    return 0


# ---- main ----------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("grix")
    parser.add_argument("--artifacts", help="folder for the screenshot")
    parser.add_argument("--bench", type=int, default=0, help="measure N starts instead of testing")
    args = parser.parse_args()
    grix = os.path.abspath(args.grix)

    with window_session("grix-smoke-", keep_work=bool(args.artifacts)) as (work, env):
        artifacts = args.artifacts
        if artifacts:
            os.makedirs(artifacts, exist_ok=True)
        if args.bench:
            bench(grix, env, args.bench, work)
            return 0
        main_flow(grix, env, work, artifacts)
        quit_flow(grix, env, work)
    return verdict("smoke")

if __name__ == "__main__":
    sys.exit(main())
