"""Two Korvexterms of the same user, each wired to a simulated board of its own, and one
ANSI console: the first started takes the lines typed in the console; once it has been
closed (File > Exit), the second takes over and its board gets the next line; with no
Korvexterm left, the console says on its own screen that the line was not sent."""
import errno
import os
import pty
import signal
import socket
import sys

import korvex_e2e
from korvex_e2e import read

NOTICE = b"no terminal is listening: line not sent"


def line_socket():
    return os.path.join(os.environ["XDG_RUNTIME_DIR"], "korvexterm", "Korvexterm")


def listening(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


def own_settings(name, port):
    """A config and a data folder of its own for one Korvexterm, its port stored."""
    root = os.path.join(os.getcwd(), name)
    config = os.path.join(root, "config")
    os.makedirs(os.path.join(root, "data"), exist_ok=True)
    korvex_e2e.write_comport_ini(config, port)
    return {"XDG_CONFIG_HOME": config, "XDG_DATA_HOME": os.path.join(root, "data")}


def start_terminal(s, folders):
    saved = {k: s.env.get(k) for k in folders}
    s.env.update(folders)
    try:
        return s.start_app()
    finally:
        for k, v in saved.items():
            s.env[k] = v


class Console:
    """KorvextermANSIconsole on a pseudo-terminal of its own, its screen read back."""

    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(os.path.join(korvex_e2e.BIN, "KorvextermANSIconsole"), ["KorvextermANSIconsole"])
        os.set_blocking(self.fd, False)
        self.screen = b""

    def shown(self):
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError as e:
                if e.errno in (errno.EAGAIN, errno.EIO):
                    return self.screen
                raise
            if not chunk:
                return self.screen
            self.screen += chunk

    def type(self, keys):
        os.write(self.fd, keys)

    def ended(self):
        return os.waitpid(self.pid, os.WNOHANG)[0] == self.pid

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(self.fd)


def test(s):
    path1, record1 = s.start_board("arduino")
    path2, record2 = s.start_board("arduino")
    first = start_terminal(s, own_settings("first", path1))
    s.wait_for("the first Korvexterm to take the console's lines", lambda: listening(line_socket()))
    second = start_terminal(s, own_settings("second", path2))
    # Both are named alike: each main window is found by its process.
    main1 = s.window("Korvexterm", pid=first.pid)
    main2 = s.window("Korvexterm", pid=second.pid)
    s.press(s.menu_item(main1, "Serial Connect"))
    s.press(s.menu_item(main2, "Serial Connect"))
    s.wait_for("both boards to get the connect bytes", lambda: read(record1) == b"\r\r" and read(record2) == b"\r\r")

    console = Console()
    try:
        s.wait_for("the console's banner", lambda: b"Ver.2.1" in console.shown())
        # Until the console listens, keys are the terminal's: wait for its presence socket.
        presence = os.path.join(os.path.dirname(line_socket()), "KorvextermANSIconsole")
        s.wait_for("the console to serve", lambda: listening(presence))

        console.type(b"one\r")
        s.wait_for("the line at the first board", lambda: read(record1) == b"\r\rone\n\r")

        s.press(s.menu_item(main1, "Exit"))
        s.wait_for("the first Korvexterm to end", lambda: first.poll() is not None)
        s.wait_for("the second Korvexterm to take over", lambda: listening(line_socket()))
        console.type(b"two\r")
        s.wait_for("the line at the second board", lambda: read(record2) == b"\r\rtwo\n\r")
        assert read(record1) == b"\r\rone\n\r", read(record1)

        s.press(s.menu_item(main2, "Exit"))
        s.wait_for("the second Korvexterm to end", lambda: second.poll() is not None)
        console.type(b"three\r")
        s.wait_for("the console's notice", lambda: NOTICE in console.shown())
        shown = console.shown()
        assert shown.count(NOTICE) == 1 and shown.index(b"three") < shown.index(NOTICE), shown
        assert read(record1) == b"\r\rone\n\r" and read(record2) == b"\r\rtwo\n\r", "a line was sent"

        console.type(b"*exit*\r")
        s.wait_for("the console to end", console.ended)
    finally:
        console.kill()


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
