#!/usr/bin/python3
"""The window back end (OS2_PM=gui) as a person and an accessibility client meet it.

Each case starts an X server of its own (Xvfb, a free display it picks itself), runs kvhost in
it, drives the windows with xdotool and through AT-SPI, saves screenshots in its folder and
stops everything it started by its pid. Waits are polls with a deadline; nothing sleeps for a
fixed time to be sure.

  gui_test.py CASE FOLDER     CASE: demo, mouse or ends
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BIN = os.environ["KV_BIN_DIR"]
SRC = os.environ["KV_SOURCE_DIR"]
CASE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
CODE = "4B1C3E5A7D2F9E0191"
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait_for(pred, what, seconds=60, run=None):
    """pred's first true value; a bound generous for a loaded machine. With run, the wait ends as
    soon as that kvhost has ended, saying so."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        why = run.ended() if run is not None else None
        if why is not None:
            raise AssertionError("waiting for %s: %s" % (what, why))
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Display:
    """An X server of this test's own. -noreset: by default an X server starts over whenever
    its last client leaves, and drops the clients that connect meanwhile; here the clients come
    and go (each view, each xdotool and import, the accessibility library's look for its bus),
    so a view that started as another client left would find no display."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class Install:
    """kvhost install in its own folder (the demo laid there) on the display."""

    def __init__(self, display, name, args, env=None, start=True):
        self.dir = os.path.join(OUT, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        # The runtime folders hold sockets, whose paths have at most 107 bytes: they are under the
        # short folder run.sh made, never under this build folder, however deep it lies.
        self.runtime = os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        shutil.rmtree(self.runtime, ignore_errors=True)
        os.makedirs(self.runtime, mode=0o700)
        self.env = dict(os.environ, TMPDIR=self.dir, HOME=self.dir, OS2_SESSION="gui%d%s" % (os.getpid(), name),
                        OS2_RUNTIME_DIR=os.path.join(self.runtime, "os2"), XDG_RUNTIME_DIR=self.runtime)
        for v in ("OS2_PM", "OS2_PM_SCRIPT", "WAYLAND_DISPLAY"):
            self.env.pop(v, None)
        self.env.pop("DISPLAY", None)
        if display is not None:
            self.env["DISPLAY"] = display.name
        self.env.update(env or {})
        if not start:
            return
        self.log = open(os.path.join(self.dir, "kvhost.out"), "w")
        # A process group of its own, as a shell gives a job: Ctrl-C reaches all of it.
        self.proc = subprocess.Popen([os.path.join(BIN, "kvhost"), "install"] + args, cwd=self.dir, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)

    def output(self):
        with open(os.path.join(self.dir, "kvhost.out")) as f:
            return f.read()

    def demo(self):
        m = wait_for(lambda: re.search(r"laid in (\S+)/drives", self.output()), "the demo folder", run=self)
        return m.group(1)

    def net_cfg(self):
        with open(os.path.join(self.demo(), "drives/c/NETWARE/NET.CFG"), "rb") as f:
            return f.read()

    def transcript(self, exit_name):
        log = getattr(self, "log_dir", None) or os.path.join(self.demo(), "log")
        path = os.path.join(log, exit_name + ".transcript.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait(self, expected=(0,)):
        """kvhost's status once it has ended; its output shown when the status is not expected."""
        status = self.proc.wait(timeout=120)
        self.log.close()
        if status not in expected:
            print("      kvhost ended with %d; its output:\n%s" % (status, self.output()), flush=True)
        return status

    def ended(self):
        """None while kvhost runs; once it has ended, why what is waited for will not come."""
        status = self.proc.poll()
        if status is None:
            return None
        return "kvhost ended first (status %d); its output:\n%s" % (status, self.output())

    def window(self, title, active=True):
        return frame(title, active, self)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


# ---- The accessibility tree ---------------------------------------------------------------------

def walk(o):
    yield o
    for i in range(o.get_child_count()):
        c = o.get_child_at_index(i)
        if c is not None:
            yield from walk(c)


def frames():
    """The windows of every view on the accessibility bus. A view that ends as it is asked
    (each exit has one: the search exit's ends at once) is passed over."""
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != "kvpmview":
                continue
            for k in range(app.get_child_count()):
                w = app.get_child_at_index(k)
                if w is not None:
                    found.append(w)
        except gi.repository.GLib.Error:
            pass
    return found


def shown(w, title, active=False):
    """Whether w is the window of that title, shown (and with active, has the keyboard)."""
    try:
        states = w.get_state_set()
        return w.get_name() == title and states.contains(Atspi.StateType.SHOWING) and (
            not active or states.contains(Atspi.StateType.ACTIVE))
    except gi.repository.GLib.Error:
        return False  # its view has just ended


def frame(title, active=True, run=None):
    """The window of that title once it is shown (and, with active, has the keyboard); run: the
    kvhost that is to show it."""
    def find():
        return next((w for w in frames() if shown(w, title, active)), None)
    return wait_for(find, "the window " + title, run=run)


def gone(title):
    wait_for(lambda: not any(shown(w, title) for w in frames()), "the window %s to go" % title)


def by_id(win, ident):
    for o in walk(win):
        if o.get_accessible_id() == str(ident):
            return o
    raise AssertionError("no control %s" % ident)


def by_name(win, name, role=None):
    for o in walk(win):
        if (o.get_name() or "").strip() == name and (role is None or o.get_role() == role):
            return o
    raise AssertionError("no control named %r" % name)


def extents(o):
    r = o.get_extents(Atspi.CoordType.SCREEN)
    return r.x, r.y, r.width, r.height


def text_of(o):
    o.clear_cache()
    return Atspi.Text.get_text(o, 0, Atspi.Text.get_character_count(o))


def shot(name, win=None):
    """A screenshot of a window (or the screen) into the case's folder."""
    if shutil.which("import") is None:
        return
    args = ["import", "-display", os.environ["DISPLAY"], "-window", "root"]
    if win is not None:
        x, y, w, h = extents(win)
        args += ["-crop", "%dx%d+%d+%d" % (w + 1, h + 1, x, y)]
    subprocess.run(args + [os.path.join(OUT, name + ".png")], check=False)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "20"] + list(names), check=True)


def typed(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def click(o):
    x, y, w, h = extents(o)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


# ---- Geometry -------------------------------------------------------------------------------------

# The templates of dialogs 7100 and 8300: the frame's position and size, then each control as
# (its id or its text, x, y, cx, cy), in dialog units from the frame's lower left.
TEMPLATES = {
    "Software Installation Parameters": ((10, 10, 227, 194), [
        ("Network name", 10, 175, 95, 8), (7106, 112, 175, 101, 8), ("Workstation name", 10, 158, 95, 8),
        (7107, 112, 158, 101, 8), ("Country", 10, 141, 95, 8), (7108, 110, 119, 105, 30),
        (7101, 10, 122, 100, 10), (7111, 10, 105, 95, 8), (7116, 111, 83, 105, 30), (7118, 10, 73, 95, 8),
        (7119, 110, 51, 105, 30), (7112, 10, 40, 95, 8), (7117, 112, 40, 101, 8), (7102, 22, 9, 40, 14),
        (7103, 92, 9, 40, 14), (7104, 161, 9, 40, 14)]),
    "Security Installation Parameters": ((10, 10, 231, 155), [
        (8305, 16, 140, 215, 8), (8306, 15, 130, 175, 8), (8308, 15, 115, 210, 8), (8311, 15, 75, 210, 8),
        (8309, 15, 105, 210, 8), (8310, 15, 85, 210, 8), (8301, 17, 57, 141, 8), (8302, 15, 35, 210, 10),
        (8303, 5, 5, 40, 14), (8304, 55, 5, 40, 14), (8307, 105, 5, 40, 14)]),
}


def check_geometry(win, title):
    """Every control at its template rectangle in pixels, within a pixel, with the unit that the
    frame's own size in pixels gives (x: a quarter, y: an eighth of the font's character); the
    frame the template's size in whole characters, as the terminal shows it, and no control under
    its title bar."""
    (fx, fy, fcx, fcy), controls = TEMPLATES[title]
    x0, y0, width, height = extents(win)
    cols, rows = -(-fcx // 4), -(-fcy // 8)
    cw = [c for c in range(3, 40) if cols * c == width]
    ch = [c for c in range(3, 60) if rows * c == height]
    if not check(len(cw) == 1 and len(ch) == 1, "%s: %d x %d pixels is %d x %d units (%d x %d characters)"
                 % (title, width, height, fcx, fcy, cols, rows)):
        return
    bar = by_name(win, title, Atspi.Role.LABEL)
    title_bottom = extents(bar)[1] + extents(bar)[3] - y0
    cw, ch = cw[0], ch[0]
    screen_h = 768
    check(abs(x0 - fx * cw // 4) <= 1 and abs(y0 - (screen_h - fy * ch // 8 - height)) <= 1,
          "%s: the frame at (%d, %d) units from the desktop's lower left (character %d x %d)" % (title, fx, fy, cw, ch))
    worst = 0
    for key, x, y, cx, cy in controls:
        o = by_id(win, key) if isinstance(key, int) else by_name(win, key, Atspi.Role.LABEL)
        ox, oy, ow, oh = extents(o)
        want = (x * cw // 4, height - y * ch // 8 - cy * ch // 8, cx * cw // 4, cy * ch // 8)
        got = (ox - x0, oy - y0, ow, oh)
        off = max(abs(a - b) for a, b in zip(want, got))
        worst = max(worst, off)
        check(off <= 1, "%s: control %s at %s pixels, the template says %s" % (title, key, got, want))
        check(got[1] >= title_bottom, "%s: control %s below the title bar (its top %d, the bar's bottom %d)"
              % (title, key, got[1], title_bottom))
    print("      %s: %d controls, the largest difference %d pixel(s)" % (title, len(controls), worst))


# ---- The demo's answers, as keys --------------------------------------------------------------------

def answer_soft(wait_box):
    typed("SALES01")
    keys("Tab")
    typed("DESK0042")
    keys("Tab", "space", "Return",  # the country list down, and its first country
         "Tab", "Tab", "space", "Return")  # over Compression to the base type: its first
    keys("Tab", "Tab")  # over the mobility to the LAA
    typed("40000000ab01")
    keys("Return")
    wait_box()
    keys("Return")


def answer_secu(wait_box):
    typed(CODE)
    keys("Return")  # data masking stays on, as the answers leave it
    wait_box()
    keys("Return")


def events(run, exit_name):
    """The transcript as the host reads it, without the script's line numbers."""
    out = []
    for ev in run.transcript(exit_name):
        if ev.get("ev") == "script-end":
            continue
        ev.pop("line", None)
        out.append(ev)
    return out


def tui_events(answers_dir):
    """The demo answered with the same keys in a terminal (tmux), for its transcript."""
    if shutil.which("tmux") is None:
        print("      (tmux is not installed: the terminal's transcript is not compared)")
        return None
    run = Install(None, "tui", [], {"TERM": "xterm-256color", "LANG": "C.UTF-8", "ESCDELAY": "25"}, start=False)
    sock = "kvgui%d" % os.getpid()
    env = dict(run.env)
    env.pop("DISPLAY", None)
    run.log_dir = os.path.join(run.dir, "log")
    cmd = "'%s/kvhost' install --log '%s'; sleep 60" % (BIN, run.log_dir)
    tmux = ["tmux", "-S", os.path.join(run.runtime, "tmux-%s" % sock), "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "100", "-y", "40", cmd], env=env, check=True, cwd=run.dir)

    def screen():
        return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout

    def tkeys(*k):
        subprocess.run(tmux + ["send-keys"] + list(k), check=True)

    def ttype(t):
        subprocess.run(tmux + ["send-keys", "-l", t], check=True)

    try:
        wait_for(lambda: "Software Installation Parameters" in screen(), "the terminal's dialog 7100")
        ttype("SALES01"); tkeys("Tab"); ttype("DESK0042")
        tkeys("Tab", "Space", "Enter", "Tab", "Tab", "Space", "Enter", "Tab", "Tab")
        ttype("40000000ab01"); tkeys("Enter")
        wait_for(lambda: "will update your NET.CFG" in screen(), "the terminal's message")
        tkeys("Enter")
        wait_for(lambda: "Security Installation Parameters" in screen(), "the terminal's dialog 8300")
        ttype(CODE); tkeys("Enter")
        wait_for(lambda: "will update your NET.CFG" in screen(), "the terminal's message")
        tkeys("Enter")
        wait_for(lambda: "Result:" in screen(), "the terminal run's end")
        return {e: events(run, e) for e in ("kvsoft", "kvsecu")}
    finally:
        subprocess.run(tmux + ["kill-server"], check=False)


def case_demo(display):
    """The whole demo through the windows by keys, each dialog's geometry, and the same
    transcript as the demo's answers give played headless, through the windows, and typed in a
    terminal."""
    run = Install(display, "keys", ["--ui", "gui"])
    try:
        soft = run.window("Software Installation Parameters")
        check_geometry(soft, "Software Installation Parameters")
        shot("dialog-7100", soft)
        answer_soft(lambda: shot("msgbox-information", run.window("Installation Information")))
        secu = run.window("Security Installation Parameters")
        check_geometry(secu, "Security Installation Parameters")
        typed(CODE)
        wait_for(lambda: text_of(by_id(secu, 8301)) == "*" * 18, "the code field's 18 marks")
        check(CODE not in text_of(by_id(secu, 8301)), "the code field shows no character of the code")
        shot("dialog-8300", secu)
        keys("Return")  # data masking stays on, as the answers leave it
        run.window("Installation Information")
        keys("Return")
        status = run.wait()
    finally:
        run.stop()
    check(status == 0, "the demo installed through the windows (kvhost status %d)" % status)
    check("Result: every exit completed" in run.output(), "the summary says every exit completed")
    check(CODE not in run.output(), "the summary holds no code in clear")
    keyed = {e: events(run, e) for e in ("kvsoft", "kvsecu")}

    answers = os.path.join(SRC, "examples/answers")
    played = {}
    for name, args in (("script", ["--answers", answers]), ("gui-script", ["--answers", answers, "--ui", "gui"])):
        r = Install(display, name, args)
        try:
            check(r.wait() == 0, "the demo's answers played (%s)" % name)
        finally:
            r.stop()
        played[name] = {e: events(r, e) for e in ("kvsoft", "kvsecu")}
    tui = tui_events(answers)
    if tui is not None:
        played["tui"] = tui
    for name, got in played.items():
        for e in ("kvsoft", "kvsecu"):
            check(got[e] == keyed[e] and len(got[e]) >= 3,
                  "%s: the %s transcript by keys in the windows is the one of %s" % (e, e, name))
            if got[e] != keyed[e]:
                print("      keys: %s\n      %s: %s" % (keyed[e], name, got[e]))


def case_mouse(display):
    """Help shown and closed, a message box answered with the mouse, the network name found by
    its label and written through the accessibility interface, and Esc: nothing written."""
    run = Install(display, "mouse", ["--ui", "gui"])
    try:
        net_cfg = run.net_cfg()
        soft = run.window("Software Installation Parameters")
        keys("F1")
        helpw = run.window("Help - Skyrell")
        shot("help-window", helpw)
        check("wireless network the adapter joins" in text_of(by_name(helpw, "Network name", Atspi.Role.TEXT)),
              "F1 on the network name shows its help")
        keys("Escape")
        gone("Help - Skyrell")
        click(by_id(soft, 7104))  # the Help button, with the mouse
        helpw = run.window("Help - Skyrell")
        click(by_name(helpw, "Close", Atspi.Role.PUSH_BUTTON))  # its close button
        gone("Help - Skyrell")
        # The field found by its label, and written as an accessibility client writes.
        field = by_name(run.window("Software Installation Parameters"), "Network name", Atspi.Role.TEXT)
        Atspi.EditableText.set_text_contents(field, "ab")
        wait_for(lambda: text_of(field) == "ab", "the text written through AT-SPI")
        Atspi.EditableText.set_text_contents(field, "TOOLONGNAME")
        wait_for(lambda: text_of(field) == "TOOLONGN", "the field's limit of 8 on what AT-SPI writes")
        Atspi.EditableText.set_text_contents(field, "ab")
        wait_for(lambda: text_of(field) == "ab", "the short name again")
        click(by_id(run.window("Software Installation Parameters"), 7102))  # OK: the name is too short
        warning = run.window("Installation Warning")
        shot("msgbox-warning", warning)
        click(by_name(warning, "OK", Atspi.Role.PUSH_BUTTON))
        gone("Installation Warning")
        run.window("Software Installation Parameters")
        keys("Escape")
        status = run.wait(expected=(1,))
    finally:
        run.stop()
    check(status == 1, "Esc cancels the installation (kvhost status %d)" % status)
    check(run.net_cfg() == net_cfg, "NET.CFG is as it was")
    soft_events = [e["ev"] for e in run.transcript("kvsoft")]
    check(soft_events.count("help") == 2 and "msgbox" in soft_events, "the transcript has both helps and the warning")


def case_ends(display):
    """The close button, Ctrl-C, SIGTERM and a lost display each end the dialog as Cancel does,
    with nothing written; --ui gui without a display runs nothing."""
    ends = [("close", lambda run, w: click(by_name(w, "Close", Atspi.Role.PUSH_BUTTON))),
            ("ctrl-c", lambda run, w: os.killpg(run.proc.pid, signal.SIGINT)),
            ("sigterm", lambda run, w: run.proc.send_signal(signal.SIGTERM))]
    for name, end in ends:
        run = Install(display, name, ["--ui", "gui"])
        try:
            net_cfg = run.net_cfg()
            w = run.window("Software Installation Parameters")
            typed("SALES01")
            end(run, w)
            status = run.wait(expected=(1, 128 + signal.SIGTERM))
        finally:
            run.stop()
        check(status in (1, 128 + signal.SIGTERM), "%s ends the installation as cancelled (status %d)" % (name, status))
        check(run.net_cfg() == net_cfg, "%s: NET.CFG is as it was" % name)
        dismiss = [e for e in run.transcript("kvsoft") if e["ev"] == "dismiss"]
        check(len(dismiss) == 1 and dismiss[0]["result"] == 1, "%s: the dialog was dismissed with 1" % name)

    lost = Display()
    run = Install(lost, "lost-display", ["--ui", "gui"])
    try:
        net_cfg = run.net_cfg()
        os.environ["DISPLAY"] = lost.name
        # Shown is enough: a window on a display that nobody else uses need not be told it
        # has the keyboard before the display goes.
        run.window("Software Installation Parameters", active=False)
        wait_for(lambda: [e for e in run.transcript("kvsoft") if e["ev"] == "dialog"], "dialog 7100 on the display")
        lost.stop()
        status = run.wait(expected=(1,))
    finally:
        os.environ["DISPLAY"] = display.name
        run.stop()
        lost.stop()
    check(status == 1, "a lost display cancels the installation (status %d)" % status)
    check(run.net_cfg() == net_cfg, "lost display: NET.CFG is as it was")

    run = Install(None, "no-display", ["--ui", "gui"])
    status = run.wait(expected=(3,))
    check(status == 3 and "DISPLAY" in run.output(), "--ui gui without a display: status 3 and why (%d)" % status)
    check(not [f for f in os.listdir(run.dir) if f.startswith("kvdemo")], "--ui gui without a display: nothing laid")


def main():
    os.makedirs(OUT, exist_ok=True)
    display = Display()
    os.environ["DISPLAY"] = display.name
    Atspi.init()
    try:
        {"demo": case_demo, "mouse": case_mouse, "ends": case_ends}[CASE](display)
    except AssertionError as e:
        check(False, str(e))
    finally:
        display.stop()
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
