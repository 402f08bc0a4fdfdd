"""Drives the built programs in a real X server, the way a person would: windows, menu
items and buttons are found through the accessibility bus by their captions, named
controls by their accessible description; they are then pressed either through their
accessibility action or, like a user does, with the pointer and the keyboard (xdotool)
at the position the accessibility tree gives, under a real window manager (openbox).

Run under `dbus-run-session` so the accessibility bus is private to the test.
"""
import os
import re
import signal
import struct
import subprocess
import sys
import time

BIN = os.environ.get("KORVEX_BIN", "")


def read(path):
    """A file's bytes; empty while it does not exist (a board's record before its first byte)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def write_file(path, data):
    """Writes bytes (or text, as UTF-8) to a file, making its folder first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def write_comport_ini(config_home, port):
    """The serial port's settings file in the config folder `config_home`, naming `port`."""
    write_file(os.path.join(config_home, "Korvexterm", "ComPort1.ini"),
               "[HKEY_LOCAL_MACHINE\\Software\\Korvex\\ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n"
               "StopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=None\r\n" % port)


class Session:
    def __init__(self, screen=(1600, 1000)):
        self.procs = []
        self.env = dict(os.environ)
        self.screen = screen
        self._start_x()
        self._start_wm()
        self._start_atspi()

    # -- infrastructure ---------------------------------------------------------------
    def _spawn(self, args, **kw):
        p = subprocess.Popen(args, env=kw.pop("env", self.env), start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def _start_x(self):
        # Xvfb picks a free display itself; two rigs starting at the same moment can both
        # go for one number, and the loser ends at once: it is then simply started again.
        for _ in range(5):
            if self._try_start_x():
                return
            time.sleep(0.2)
        raise RuntimeError("Xvfb did not start")

    def _try_start_x(self):
        r, w = os.pipe()
        # The screen's memory as a file (XWD), so that a test can look at what is shown.
        self.fbdir = os.path.join(os.getcwd(), "xvfb-screen")
        os.makedirs(self.fbdir, exist_ok=True)
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % self.screen, "-nolisten", "tcp",
                     "-fbdir", self.fbdir],
                    pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        display = b""
        deadline = time.time() + 20
        while not display.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            display += chunk
        os.close(r)
        if not display.strip():
            return False
        self.env["DISPLAY"] = ":" + display.decode().strip()
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        return True

    def _start_wm(self):
        """openbox with its stock configuration: click to focus, decorated windows,
        placement as a desktop does it. Ready once it runs its start-up command."""
        ready = os.path.join(os.getcwd(), "openbox-ready")
        self._spawn(["openbox", "--sm-disable", "--startup", "touch " + ready],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for("the window manager", lambda: os.path.exists(ready))

    def _start_atspi(self):
        self.env["GSETTINGS_BACKEND"] = "memory"
        self.env["NO_AT_BRIDGE"] = "0"
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "20", "org.a11y.Bus"], check=True, env=self.env)
        self._spawn(["/usr/libexec/at-spi2-registryd"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        global pyatspi
        import pyatspi  # noqa: imported once the bus is up

    def start_board(self, flavour="arduino", *extra):
        record = os.path.join(os.getcwd(), "board-%d.rec" % len(self.procs))
        p = self._spawn([os.path.join(BIN, "korvex-boardsim"), "--flavour", flavour, "--record", record, "--exit-with-parent", *extra],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        path = p.stdout.readline().decode().strip()
        if not path:
            raise RuntimeError("korvex-boardsim printed no path")
        return path, record

    def write_comport_settings(self, port, flavour_settings=None):
        write_comport_ini(os.environ["XDG_CONFIG_HOME"], port)
        if flavour_settings:
            self.write_user_keys(flavour_settings)

    def wire_board(self, flavour="arduino", *extra, user_keys=None):
        """A simulated board whose port the program has stored (and `user_keys` as its user
        keys file): returns the board's path and its record, as start_board()."""
        path, record = self.start_board(flavour, *extra)
        self.write_comport_settings(path, user_keys)
        return path, record

    @staticmethod
    def write_user_keys(text):
        write_file(os.path.join(os.environ["XDG_CONFIG_HOME"], "Korvexterm", "UserKeys.ini"), text)

    @staticmethod
    def write_project(files):
        """A folder "project" of its own under the working one, holding `files` ({name: bytes});
        returns its path."""
        here = os.path.join(os.getcwd(), "project")
        os.makedirs(here)
        for name, data in files.items():
            write_file(os.path.join(here, name), data)
        return here

    @staticmethod
    def write_recent_files(*paths):
        """The list behind "Open RESENT file"."""
        write_file(os.path.join(os.environ["XDG_DATA_HOME"], "Korvexterm", "RESENTfileList.txt"),
                   b"".join(p.encode() + b"\r\n" for p in paths))

    def start_app(self, name="korvexterm"):
        env = dict(self.env)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        self.app = self._spawn([os.path.join(BIN, name)], env=env)
        return self.app

    def close(self):
        for p in reversed(self.procs):
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)

    # -- accessibility ----------------------------------------------------------------
    def wait_for(self, what, test, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                v = test()
            except Exception:  # the tree changes under our feet while the app starts
                v = None
            if v:
                return v
            time.sleep(0.1)
        raise AssertionError("timed out waiting for " + what)

    def app_node(self, name="Korvexterm", pid=None):
        """The application named `name` (of process `pid`, where several are named alike)."""
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == name and (pid is None or a.get_process_id() == pid):
                    return a
        return self.wait_for("application " + name + ("" if pid is None else " of process %d" % pid), find)

    def window(self, caption, app="Korvexterm", pid=None):
        def find():
            a = self.app_node(app, pid)
            for i in range(a.childCount):
                w = a.getChildAtIndex(i)
                if w is not None and w.name == caption:
                    return w
        return self.wait_for("window " + caption + ("" if pid is None else " of process %d" % pid), find)

    @staticmethod
    def items(node):
        """The names of a list's items (a list box, the log), in order."""
        return [node.getChildAtIndex(i).name or "" for i in range(node.childCount)]

    @staticmethod
    def find(node, pred, depth=0):
        if node is None or depth > 40:
            return None
        try:
            if pred(node):
                return node
            for i in range(node.childCount):
                hit = Session.find(node.getChildAtIndex(i), pred, depth + 1)
                if hit is not None:
                    return hit
        except Exception:
            return None
        return None

    def by_description(self, root, description):
        return self.wait_for("control " + description,
                             lambda: self.find(root, lambda n: n.description == description))

    def menu_item(self, root, caption):
        roles = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_MENU)
        return self.wait_for("menu item " + caption,
                             lambda: self.find(root, lambda n: n.name == caption and n.getRole() in roles))

    def press(self, node, wait=True):
        action = node.queryAction()
        if wait:
            action.doAction(0)
        else:
            # An action whose slot opens a modal dialog blocks a synchronous call until
            # the dialog closes: send it from a thread and go on.
            import threading
            threading.Thread(target=lambda: action.doAction(0), daemon=True).start()
            time.sleep(0.3)

    # -- real input: pointer and keyboard -------------------------------------------------
    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20,
                              stdout=subprocess.PIPE).stdout.decode().split()

    @staticmethod
    def extents(node):
        import pyatspi as at
        e = node.queryComponent().getExtents(at.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def showing(self, node):
        import pyatspi as at
        state = node.getState()
        x, y, w, h = self.extents(node)
        return state.contains(at.STATE_SHOWING) and w > 0 and h > 0

    def click(self, node, button=1, what=None, at=None):
        """A real pointer click on the control once it is on the screen: at its centre, or
        at `at` (x, y) from its top left corner."""
        what = what or (node.name or node.description)
        self.wait_for(what + " on the screen", lambda: self.showing(node))
        x, y, w, h = self.extents(node)
        dx, dy = at if at else (w // 2, h // 2)
        self.click_at(x + dx, y + dy, button)

    def pointer_to(self, x, y):
        # "mousemove --sync" waits for the pointer to move, which it does not when it is
        # there already.
        here = dict(v.split("=") for v in self.xdotool("getmouselocation", "--shell"))
        if (int(here["X"]), int(here["Y"])) != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))

    DOUBLE_CLICK_S = 0.5  # above Qt's double-click interval (400 ms)

    def click_at(self, x, y, button=1, count=1):
        # A second click on the same spot soon after the first is a double click: let
        # the interval pass unless a double click is meant.
        last = getattr(self, "_last_click", None)
        if count == 1 and last and last[0] == (x, y):
            time.sleep(max(0.0, self.DOUBLE_CLICK_S - (time.time() - last[1])))
        self.pointer_to(x, y)
        self.xdotool("click", "--repeat", str(count), "--delay", "80", str(button))
        self._last_click = ((x, y), time.time())

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def window_id(self, caption):
        ids = self.wait_for("the X window " + caption,
                            lambda: self.xdotool("search", "--onlyvisible", "--name", "^%s$" % caption))
        return ids[0]

    def activate(self, caption):
        """Brings a window to the front and gives it the keyboard, through the window manager."""
        self.xdotool("windowactivate", "--sync", self.window_id(caption))

    def wait_active(self, caption):
        """Waits until the window manager has made the window the active one."""
        wid = self.window_id(caption)
        self.wait_for(caption + " active", lambda: self.xdotool("getactivewindow") == [wid])

    def frame(self, caption):
        """The window's frame as the window manager drew it, and the client area inside
        it, each as (left, top, width, height) on the screen."""
        wid = self.window_id(caption)
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env, check=True, timeout=20,
                              stdout=subprocess.PIPE).stdout.decode()
        def field(name):
            return int(re.search(r"%s:\s+(-?\d+)" % name, info).group(1))
        client = (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))
        prop = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env=self.env, check=True, timeout=20,
                              stdout=subprocess.PIPE).stdout.decode()
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", prop)
        left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
        cx, cy, cw, ch = client
        return (cx - left, cy - top, cw + left + right, ch + top + bottom), client

    def focus(self, node, at=None):
        """Gives a control the keyboard focus the way a user does: a click into it (the
        window manager activates its window); `at` as for click()."""
        import pyatspi as at_spi
        self.click(node, at=at)
        self.wait_for("focus on " + (node.name or node.description),
                      lambda: node.getState().contains(at_spi.STATE_FOCUSED))

    def choose(self, root, *captions):
        """Opens menus and chooses an item with the pointer: each caption in turn is
        clicked once it is on the screen (a menu bar entry, its menu's items, ...)."""
        for caption in captions:
            self.click(self.menu_item(root, caption), what="menu item " + caption)

    def button(self, root, caption):
        return self.wait_for("button " + caption, lambda: self.find(
            root, lambda n: n.name == caption and n.getRole() == pyatspi.ROLE_PUSH_BUTTON))

    def box_text(self, box):
        """The message of a message box: its one label that is shown."""
        label = self.wait_for("the text of the box " + (box.name or ""), lambda: self.find(
            box, lambda n: n.getRole() == pyatspi.ROLE_LABEL and self.showing(n) and bool(n.name)))
        return label.name

    def buttons_of(self, node):
        """The captions of the push buttons shown in a window or box, sorted."""
        found = []

        def collect(n):
            if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and self.showing(n):
                found.append(n.name)
            return False
        self.find(node, collect)
        return sorted(found)

    def shown_windows(self, caption=None, role=None, app="Korvexterm"):
        """The program's top-level windows and boxes on the screen now: those with this
        caption, of this role, where given."""
        a = self.app_node(app)
        return [w for w in (a.getChildAtIndex(i) for i in range(a.childCount))
                if w is not None and (caption is None or w.name == caption)
                and (role is None or w.getRole() == role) and self.showing(w)]

    def shown_box(self, caption, timeout=20):
        """Waits for a box with this caption on the screen (not one closed before) and returns it."""
        return self.wait_for("a box " + caption + " on the screen", lambda: (self.shown_windows(caption) or [None])[0],
                             timeout)

    def char_point(self, node, offset):
        """The screen position of a character of a text control, for a pointer there."""
        import pyatspi as at
        x, y, w, h = node.queryText().getCharacterExtents(offset, at.DESKTOP_COORDS)
        return x + max(1, w // 2), y + h // 2

    def selection(self, node):
        t = node.queryText()
        return t.getSelection(0) if t.getNSelections() > 0 else None

    def drag_title(self, caption, dx, dy):
        """Moves a window as a user does: the title bar dragged with the pointer."""
        (x, y, w, h), (cx, cy, cw, ch) = self.frame(caption)
        sx, sy = x + w // 2, (y + cy) // 2
        self.pointer_to(sx, sy)
        self.xdotool("mousedown", "1")
        for i in range(1, 6):
            self.xdotool("mousemove", "--sync", str(sx + dx * i // 5), str(sy + dy * i // 5))
        self.xdotool("mouseup", "1")
        self.wait_for("the window moved", lambda: self.frame(caption)[0][:2] == (x + dx, y + dy))

    def close_window(self, caption):
        """Closes a window as a user does: Alt+F4 to the window manager."""
        self.activate(caption)
        self.key("alt+F4")

    def open_log(self, main):
        """Opens the Log window from the main window's menu bar; returns its list of lines."""
        self.choose(main, "Log")
        return self.by_description(self.window("LOG"), "ListBox1")

    def logged(self, lines, text):
        """True when a line of the log (after its time of day) ends with text."""
        return any(l.endswith(" " + text) for l in self.items(lines))

    def open_in_source_window(self, main, path):
        """The source window shown by its button and path opened from "Open RESENT file"
        (written there with write_recent_files); returns the source window."""
        self.click(self.button(main, "Show Sourcefile window"))
        source = self.window("SourceFile")
        self.activate("SourceFile")
        self.choose(source, "File", "Open RESENT file", path)
        self.wait_text(self.by_description(source, "StatusBar1 panel 1"), lambda t: t == path, "the file opened")
        return source

    @staticmethod
    def enabled(node):
        return node.getState().contains(pyatspi.STATE_ENABLED)

    def user_keys(self):
        """The user keys file as {section: {name: value}}."""
        path = os.path.join(os.environ["XDG_CONFIG_HOME"], "Korvexterm", "UserKeys.ini")
        keys, section = {}, None
        with open(path, "rb") as f:
            for line in f.read().decode("latin-1").splitlines():
                if line.startswith("["):
                    section = keys.setdefault(line.strip("[]"), {})
                elif "=" in line and section is not None:
                    name, value = line.split("=", 1)
                    section[name] = value
        return keys

    def pixels(self, x, y, w, h):
        """The colours (r, g, b) shown in a rectangle of the screen, row by row, read from
        the X server's own screen memory."""
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size, byte_order, bits_per_pixel, bytes_per_line = fields[0], fields[7], fields[11], fields[12]
        masks, ncolors = fields[14:17], fields[19]
        shifts = [(m & -m).bit_length() - 1 for m in masks]
        start, size = header_size + ncolors * 12, bits_per_pixel // 8
        order = "little" if byte_order == 0 else "big"
        out = []
        for row in range(y, y + h):
            at = start + row * bytes_per_line
            for col in range(x, x + w):
                v = int.from_bytes(data[at + col * size:at + col * size + size], order)
                out.append(tuple((v & m) >> sh for m, sh in zip(masks, shifts)))
        return out

    @staticmethod
    def text_of(node):
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return node.name

    def wait_text(self, node, test, what, timeout=20):
        return self.wait_for(what, lambda: test(self.text_of(node)), timeout)


def run(test, **session):
    """Runs test(session) and reports like a test program: exit code 0 on success."""
    s = Session(**session)
    try:
        test(s)
        print("PASS")
        return 0
    except Exception as e:  # report, then fail
        import traceback
        traceback.print_exc()
        print("FAIL:", e)
        return 1
    finally:
        s.close()
