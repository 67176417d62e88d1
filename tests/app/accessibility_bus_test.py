#!/usr/bin/env python3
"""Every screen as a screen reader reads it, through a real accessibility bus.

Starts its own D-Bus session, AT-SPI bus and X server (Xvfb), fills a library with three memos
through tavrel-cli, runs the app on each device profile and walks its screens as a blind user
would: through the bus alone (actions, values, text), with keys sent the way a screen reader
sends them. Each screen's controls are gathered into one table of (profile, screen, role, name,
states, value) and the rules are checked against it.

Usage: accessibility_bus_test.py TAVREL TAVREL_CLI
Exit 0 passed, 1 failed, 77 skipped (a program the check needs is not installed).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PROFILES = os.environ.get("A11Y_PROFILES", "phone phone-568h tablet").split()
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
STEP_TIMEOUT = 10.0  # seconds for one screen change to show on the bus

# Roles a user acts on: each must be named.
INTERACTIVE = {
    "push button", "toggle button", "check box", "radio button", "combo box", "slider",
    "spin button", "text", "entry", "password text", "list", "list item", "menu item",
    "page tab", "table cell", "link", "scroll bar",
}


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


def need_programs():
    for program in ("Xvfb", "dbus-daemon"):
        if shutil.which(program) is None:
            skip(f"{program} is not installed (scripts/deps test installs it)")
    if not os.access(LAUNCHER, os.X_OK):
        skip(f"{LAUNCHER} is not installed (package at-spi2-core)")
    try:
        import gi  # noqa: F401
        gi.require_version("Atspi", "2.0")
        import pyatspi  # noqa: F401
    except (ImportError, ValueError) as error:
        skip(f"pyatspi cannot be imported ({error}; package python3-pyatspi)")


class Session:
    """A private D-Bus session, X server and accessibility bus; all stopped at the end."""

    def __init__(self, home):
        self.home = home
        self.processes = []
        self.env = dict(os.environ)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime  # the accessibility bus's socket goes here
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            self.env[name] = os.path.join(home, name.lower())
            os.makedirs(self.env[name])
        for name in ("AT_SPI_BUS_ADDRESS", "TAVREL_AUDIO", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def __enter__(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        display = b""
        deadline = time.monotonic() + 20
        while not display.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            display += chunk
        os.close(read)
        if not display.strip():
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display.decode().strip()
        self.start([LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        # This process reads the bus too: pyatspi finds it through these.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"):
            os.environ[name] = self.env[name]
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)


def stop(process):
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(5)


# Reading the bus ----------------------------------------------------------------------------

class Events:
    """The events a screen reader hears: focus, selection and showing changes."""

    KINDS = ("object:state-changed:focused", "object:state-changed:showing",
             "object:state-changed:selected")

    def __init__(self):
        import pyatspi
        self.heard = []
        pyatspi.Registry.registerEventListener(self.on_event, *self.KINDS)

    def on_event(self, event):
        try:
            self.heard.append((event.type, event.detail1, event.source.getRoleName(),
                               event.source.name or ""))
        except Exception:  # the source went away meanwhile
            pass

    def clear(self):
        pump()
        self.heard.clear()

    def was_heard(self, kind, role, name):
        pattern = re.compile(name)
        return any(heard[0] == kind and heard[1] == 1 and heard[2] == role
                   and pattern.fullmatch(heard[3]) for heard in self.heard)


def pump():
    """Delivers the events that arrived (pyatspi hands them over on GLib's main context)."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            found = probe()
        except Exception:  # an object gone while it was read: ask again
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def walk(obj):
    for child in obj:
        if child is None:
            continue
        yield child
        yield from walk(child)


def states(obj):
    import pyatspi
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def is_showing(obj):
    import pyatspi
    return obj.getState().contains(pyatspi.STATE_SHOWING)


def showing(root):
    """The showing objects under root, in tree order; nothing under a hidden one."""
    for child in root:
        if child is None or not is_showing(child):
            continue
        yield child
        yield from showing(child)


def find(root, role, name=None):
    """The showing objects of that role (and name, a string or a pattern)."""
    found = []
    for obj in showing(root):
        if obj.getRoleName() != role:
            continue
        if name is None or (obj.name == name if isinstance(name, str)
                            else re.fullmatch(name, obj.name or "")):
            found.append(obj)
    return found


def one(root, role, name):
    return wait_for(f"{role} '{name}'", lambda: (find(root, role, name) or [None])[0])


def press(obj, action="Press"):
    act = obj.queryAction()
    names = [act.getName(i) for i in range(act.nActions)]
    assert action in names, f"{obj.getRoleName()} '{obj.name}' has no {action} ({names})"
    act.doAction(names.index(action))


def send_key(keysym):
    """A key press as a screen reader sends one: through the registry to the X server."""
    import pyatspi
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


KEYSYM = {"Tab": 0xFF09, "Down": 0xFF54, "Up": 0xFF52, "Escape": 0xFF1B}


def value_of(obj):
    try:
        value = obj.queryValue()
    except NotImplementedError:
        return None
    return (value.minimumValue, value.currentValue, value.maximumValue, value.minimumIncrement)


def focused(root):
    for obj in walk(root):
        if "focused" in states(obj):
            return obj
    return None


# The table ----------------------------------------------------------------------------------

class Table:
    """(profile, screen, role, name, states, value) of every showing control, and the faults."""

    def __init__(self):
        self.rows = []
        self.faults = []

    def take(self, profile, screen, root):
        for obj in showing(root):
            role = obj.getRoleName()
            if role in ("filler", "panel", "label", "image", "application", "frame"):
                continue
            value = value_of(obj)
            row = (profile, screen, role, obj.name or "", sorted(states(obj) & {
                "focused", "selected", "selectable", "checked", "checkable", "enabled"}),
                   value, obj.description or "")
            self.rows.append(row)
            if role in INTERACTIVE and not (obj.name or "").strip():
                self.fault(profile, screen, f"unnamed {role} (description '{obj.description}')")

    def fault(self, profile, screen, what):
        self.faults.append(f"{profile:<10} {screen:<12} {what}")

    def check(self, profile, screen, condition, what):
        if not condition:
            self.fault(profile, screen, what)
        return condition

    def print(self):
        print(f"{'profile':<10} {'screen':<12} {'role':<13} {'name':<38} states / value")
        for profile, screen, role, name, st, value, description in self.rows:
            extra = f" value={tuple(round(v, 2) for v in value)} '{description}'" if value else ""
            print(f"{profile:<10} {screen:<12} {role:<13} {name[:38]:<38} {','.join(st)}{extra}")


def reading_order(objects):
    """True when the objects come top to bottom, and left to right on one line."""
    boxes = []
    for obj in objects:
        extents = obj.queryComponent().getExtents(0)  # screen coordinates
        boxes.append((extents.y, extents.x, extents.height))
    for (y1, x1, h1), (y2, x2, _) in zip(boxes, boxes[1:]):
        same_line = abs(y2 - y1) < max(4, h1 // 2)
        if (same_line and x2 < x1) or (not same_line and y2 < y1):
            return False
    return True


def check_order(table, profile, screen, root):
    """The controls Tab reaches come in the tree in screen order, and Tab visits them so."""
    controls = [o for o in showing(root) if o.getRoleName() in INTERACTIVE - {"list item"}
                and {"focusable", "enabled"} <= states(o)]
    names = [c.name for c in controls]
    table.check(profile, screen, reading_order(controls),
                f"the tree is not in screen order: {names}")
    visited = []
    current = focused(root)
    for _ in range(len(controls)):
        send_key(KEYSYM["Tab"])
        before = current
        try:
            current = wait_for("Tab to move the focus", lambda: (
                lambda now: now if now is not None and now != before else None)(focused(root)), 3)
        except AssertionError:
            current = focused(root)
        visited.append(current.name if current is not None else None)
    if names and visited and visited[0] in names:
        start = names.index(visited[0])
        expected = names[start:] + names[:start]
    else:
        expected = names
    table.check(profile, screen, visited == expected,
                f"Tab goes {visited}, the screen reads {expected}")


# Walking the screens ------------------------------------------------------------------------

def list_items(lst):
    return [lst.getChildAtIndex(i) for i in range(lst.childCount)]


def check_list(table, profile, screen, lst, expected_count):
    items = list_items(lst)
    table.check(profile, screen, lst.getRoleName() in ("list", "table"),
                f"'{lst.name}' is a {lst.getRoleName()}, not a list")
    table.check(profile, screen, len(items) == expected_count,
                f"'{lst.name}' has {len(items)} items, not {expected_count}")
    for item in items:
        table.check(profile, screen, item.getRoleName() in ("list item", "table cell"),
                    f"row '{item.name}' is a {item.getRoleName()}, not a list item")
        table.check(profile, screen, "selectable" in states(item),
                    f"row '{item.name}' is not selectable")
    shown = [item for item in items if is_showing(item)]
    table.check(profile, screen, reading_order(shown),
                f"the rows of '{lst.name}' are not in screen order: {[i.name for i in shown]}")
    return items


def describe_screen(root):
    lines = []
    try:
        for obj in walk(root):
            if is_showing(obj):
                lines.append(f"  {obj.getRoleName()} '{obj.name}' {sorted(states(obj))}")
    except Exception as error:  # the app may be gone
        lines.append(f"  ({error})")
    return "\n".join(lines)


class Scene:
    """One walk through some screens, on an app started for it: a step that fails ends that
    walk with a fault, and the next walk starts afresh."""

    def __init__(self, table, profile, root, events):
        self.table, self.profile, self.root, self.events = table, profile, root, events

    def check(self, screen, condition, what):
        return self.table.check(self.profile, screen, condition, what)

    def take(self, screen, root=None):
        self.table.take(self.profile, screen, root or self.root)
        check_order(self.table, self.profile, screen, root or self.root)


def answer_rating_prompt(scene):
    """From the third launch on the app asks for a rating, in an alert: it must read as one,
    and it is declined so the walk can go on."""
    one(scene.root, "push button", re.compile("Record|Resume recording"))
    try:
        decline = wait_for("a rating prompt", lambda: find(scene.root, "push button",
                                                           "No, thanks"), 1.5)[0]
    except AssertionError:
        return  # not asked this time
    prompt = decline.parent
    scene.check("rating", prompt.getRoleName() == "dialog" and prompt.name and
                prompt.description, f"the rating prompt is a {prompt.getRoleName()} named "
                f"'{prompt.name}' with the message '{prompt.description}'")
    scene.table.take(scene.profile, "rating", scene.root)
    press(decline)
    wait_for("the rating prompt gone", lambda: not find(scene.root, "push button", "No, thanks"))


def record_scene(scene):
    """The record screen: the volume in percent, the level as a value, notes and pause heard."""
    root = scene.root
    record = one(root, "push button", "Record")
    volume = one(root, "slider", "Input volume")
    low, current, high, step = value_of(volume)
    scene.check("record", (low, high) == (0, 100) and 1 <= step <= 10,
                f"the input volume runs {low}..{high} by {step}, not 0..100 percent")
    scene.check("record", re.fullmatch(r"\d+%", volume.description or ""),
                f"the input volume reads '{volume.description}', not a percentage")
    meters = [m for m in showing(root) if m.name == "Input level"]
    scene.check("record", meters and meters[0].getRoleName() == "progress bar" and
                value_of(meters[0]) is not None and value_of(meters[0])[2] == 100,
                "the input level is no bar with a value out of 100")
    scene.take("record")
    press(record)
    pause = one(root, "push button", "Pause")
    # Three seconds of silence bring the note, which a screen reader must hear.
    wait_for("the silence note", lambda: [o for o in showing(root)
                                          if "sends silence" in (o.name or "")], 8)
    scene.check("record", wait_for("the note's event", lambda: scene.events.was_heard(
        "object:state-changed:showing", "notification", r".*sends silence.*"), 2),
        "the silence note came without an event a screen reader speaks")
    press(pause)
    wait_for("the take paused", lambda: find(root, "push button", "Record") or
             find(root, "push button", "Resume recording"))
    scene.check("record", find(root, "push button", "Resume recording"),
                "a paused take reads as the idle Record button")
    scene.table.take(scene.profile, "record paused", root)
    press(one(root, "push button", "Memos"))  # files the take
    one(root, "push button", "Back to recording")


def memos_scene(scene):
    """The memo list: rows of a list, picked, moved by Down, and the position as a time."""
    root = scene.root
    events = scene.events
    press(one(root, "push button", "Memos"))
    memos = one(root, "push button", "Back to recording") and wait_for(
        "the memo list", lambda: [o for o in showing(root) if o.name == "Memos" and
                                  o.getRoleName() != "push button" and o.childCount])[0]
    items = check_list(scene.table, scene.profile, "memos", memos, 3)
    press(items[1])
    wait_for("the second memo selected", lambda: "selected" in states(items[1]))
    scene.check("memos", all("selected" not in states(i) for i in items[:1] + items[2:]),
                "another memo is selected too")
    share = one(root, "push button", "Share")
    scene.check("memos", "enabled" in states(share), "Share is off with a memo selected")
    # Down moves the selection and the focus with it, and says so on the bus.
    wait_for("the list focused", lambda: "focused" in states(memos) or
             "focused" in states(items[1]) or memos.queryComponent().grabFocus())
    events.clear()
    send_key(KEYSYM["Down"])
    wait_for("Down selecting the third memo", lambda: "selected" in states(items[2]))
    scene.check("memos", "focused" in states(items[2]), "the selected memo is not focused")
    third = re.escape(items[2].name)
    scene.check("memos", wait_for("the focus event", lambda: events.was_heard(
        "object:state-changed:focused", "list item", third), 3),
        "Down moved the selection without a focus event for the row")
    scene.take("memos")
    # Playing: the position is a time, moved by seconds.
    press(one(root, "push button", re.compile(r"Play memo \d+")))
    position = one(root, "slider", "Playback position")
    wait_for("the memo's length on the position slider", lambda: value_of(position)[2] < 100)
    low, current, high, step = value_of(position)
    scene.check("playing", low == 0 and step == 1,
                f"the position runs from {low} by {step}, not by a second")
    scene.check("playing", re.fullmatch(r"\d+:\d\d of \d+:\d\d", position.description or ""),
                f"the position reads '{position.description}', not as a time")
    scene.table.take(scene.profile, "playing", root)
    press(one(root, "push button", re.compile(r"Stop memo \d+")))
    # Trim: the handles are sliders in seconds, read as times.
    press(one(root, "push button", "Trim…"))
    start = one(root, "slider", "Start")
    end = one(root, "slider", "End")
    wait_for("the memo's length on the end handle", lambda: value_of(end)[2] > 0)
    low, current, high, step = value_of(start)
    scene.check("trim", low == 0 and current == 0 and abs(step - 0.1) < 1e-6,
                f"the start handle runs from {low} at {current} by {step}, not by a tenth")
    scene.check("trim", abs(value_of(end)[1] - value_of(end)[2]) < 1e-6,
                "the end handle is not at the memo's end")
    scene.check("trim", re.fullmatch(r"\d+:\d\d\.\d", start.description or ""),
                f"the start handle reads '{start.description}', not as a time")
    scene.take("trim")
    press(one(root, "push button", "Done: close the trim sheet"))
    one(root, "push button", "Back to recording")


def labels_scene(scene):
    """Labels: listed as a list, one added, the delete controls named, the alert a dialog, and
    a label picked through the bus."""
    root = scene.root
    press(one(root, "push button", "Memos"))
    press(one(root, "push button", "Group: choose the label shown"))
    one(root, "push button", "Add a label")
    labels = wait_for("the label list", lambda: [o for o in showing(root) if o.name == "Labels"
                                                 and o.getRoleName() != "label"])[0]
    items = check_list(scene.table, scene.profile, "labels", labels, 1)
    scene.check("labels", items and "checked" in states(items[0]),
                "the checked label does not read as checked")
    scene.take("labels")
    press(one(root, "push button", "Add a label"))
    field = one(root, "text", "Label name")
    field.queryEditableText().setTextContents("Talks")
    scene.take("add")
    press(one(root, "push button", "Save"))
    one(root, "push button", "Add a label")
    wait_for("the new label listed", lambda: len(list_items(labels)) == 2)
    items = check_list(scene.table, scene.profile, "labels", labels, 2)
    scene.check("labels", [i.name for i in items] == ["None", "Talks"],
                f"the rows read {[i.name for i in items]}, not the labels")
    # Edit mode: every delete control says which label it deletes.
    press(one(root, "push button", "Edit"))
    one(root, "push button", "Done")
    deletes = [b for b in find(root, "push button") if b.parent.getRoleName() in (
        "list item", "filler") and b.parent.parent == labels]
    names = sorted(d.name for d in deletes)
    scene.check("labels edit", names == ["Delete None", "Delete Talks"],
                f"the delete controls read {names}")
    scene.take("labels edit")
    # The first label stays: the alert that says so is a dialog with its message.
    press(one(root, "push button", "Delete None"))
    press(one(root, "push button", "Yes, delete None"))
    alert = wait_for("the alert", lambda: [o for o in showing(root) if o.name == "Notice" or
                                           "This is Default Label" in (o.name or "")])[0]
    scene.check("alert", alert.getRoleName() in ("dialog", "alert") and alert.name == "Notice",
                f"the alert is a {alert.getRoleName()} named '{alert.name}', not a dialog")
    scene.check("alert", alert.description == "This is Default Label",
                f"the alert's message reads '{alert.description}'")
    button = wait_for("the alert's button focused",
                      lambda: [b for b in find(root, "push button") if "focused" in states(b)])
    scene.check("alert", button[0].description == "This is Default Label",
                f"the focused button '{button[0].name}' does not carry the alert's message")
    scene.table.take(scene.profile, "alert", root)
    send_key(KEYSYM["Tab"])
    time.sleep(0.5)  # one button: the focus has nowhere to go in it, and must stay
    pump()
    inside = focused(root)
    scene.check("alert", inside is not None and inside.parent == alert,
                f"Tab left the alert for '{inside.name if inside else None}'")
    ok = [b for b in find(alert, "push button") if b.name.lower() == "ok"]
    press(ok[0])
    wait_for("the alert gone", lambda: not [o for o in showing(root) if o.name == "Notice"])
    press(one(root, "push button", "Done"))
    one(root, "push button", "Edit")  # the button is clicked as a person would, animated
    # Picking "Talks" checks it and shows its group.
    talks = wait_for("the Talks row", lambda: [i for i in list_items(labels)
                                               if i.name == "Talks"])[0]
    press(talks)
    wait_for("the memo list showing the Talks group",
             lambda: find(root, "label", "Talks") and find(root, "push button", "Back to recording"))
    scene.take("memos (Talks)")


def repeat_scene(scene):
    """Repeat setting: controls named, the microphone list labelled by its caption."""
    import pyatspi
    root = scene.root
    press(one(root, "push button", "Memos"))
    press(one(root, "push button", "Repeat setting"))
    # A combo box's name is its choice; its caption labels it through a relation.
    combo = wait_for("the microphone list", lambda: find(root, "combo box"))[0]
    captions = [r.getTarget(i).name for r in combo.getRelationSet()
                if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                for i in range(r.getNTargets())]
    scene.check("repeat", captions == ["Microphone"],
                f"the microphone list is labelled by {captions}, not its caption")
    scene.take("repeat")


# In this order: the labels scene adds and checks a label, and the record scene files a take,
# which the scenes before them do not expect (and a take it leaves behind would be offered).
SCENES = [memos_scene, repeat_scene, labels_scene, record_scene]


def run_scene(session, app_binary, profile, table, scene_function):
    import pyatspi
    log_path = os.path.join(session.home, f"app-{profile}-{scene_function.__name__}.log")
    log = open(log_path, "w")
    app = session.start([app_binary, "--audio", "virtual:input=silence", "--device", profile],
                        stdout=log, stderr=subprocess.STDOUT)
    root = None
    try:
        desktop = pyatspi.Registry.getDesktop(0)

        def the_app():
            for candidate in desktop:
                if candidate is not None and candidate.get_process_id() == app.pid:
                    return candidate
            return None

        root = wait_for("the app on the accessibility bus", the_app, 30)
        scene = Scene(table, profile, root, Events())
        answer_rating_prompt(scene)
        scene_function(scene)
    except (AssertionError, IndexError) as error:
        table.fault(profile, scene_function.__name__, f"stopped: {error!r}")
        print(f"What showed when {scene_function.__name__} on {profile} stopped:")
        print(describe_screen(root) if root is not None else "  (no app)")
    finally:
        if app.poll() is not None:
            table.fault(profile, scene_function.__name__,
                        f"the app ended with status {app.returncode}")
        stop(app)
        log.close()


def make_library(session, cli):
    for _ in range(3):
        done = subprocess.run([cli, "record", "--seconds", "2", "--audio",
                               "virtual:input=tone:440"], env=session.env, timeout=30,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"tavrel-cli record failed: {done.stderr}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    app_binary, cli = sys.argv[1], sys.argv[2]
    need_programs()
    home = tempfile.mkdtemp(prefix="tavrel-a11y-")
    table = Table()
    try:
        with Session(home) as session:
            session.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            for profile in PROFILES:
                # Each profile on a library of its own, as the first launch sees it.
                for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
                    shutil.rmtree(session.env[name])
                    os.makedirs(session.env[name])
                make_library(session, cli)
                started = time.monotonic()
                for scene in SCENES:
                    run_scene(session, app_binary, profile, table, scene)
                print(f"{profile}: {time.monotonic() - started:.1f} s")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    table.print()
    print()
    for line in table.faults:
        print("FAULT", line)
    print(f"{0 if table.faults else 1} passed, {1 if table.faults else 0} failed")
    return 1 if table.faults else 0


if __name__ == "__main__":
    sys.exit(main())
