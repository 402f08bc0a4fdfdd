"""The ANSI console: "Win10-ANSI-Console" opens KorvextermANSIconsole in xterm, a line
typed there reaches the simulated SCAMP2 board as text LF CR, and the board's coloured
reply shows in the console with its colour sequences and in the pane without them.
xterm logs what it shows (-l -lf), which is how the test reads the console's window."""
import os
import signal
import subprocess
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    path, record = s.wire_board("scamp2", user_keys="[MCUtype]\r\nArduino=0\r\nScamp2andANSIconsole=1\r\n")
    screen = os.path.join(os.getcwd(), "console-screen.log")
    s.env["TERMINAL"] = "xterm -l -lf " + screen
    s.start_app()
    main = s.window("Korvexterm")
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")

    s.press(s.menu_item(main, "Win10-ANSI-Console"))
    s.wait_for("the console's banner in xterm", lambda: b"Ver.2.1 Write *exit* or *EXIT*" in read(screen))
    window = s.xdotool("search", "--sync", "--name", "^KorvextermANSIconsole$")[0]
    xterm = int(s.xdotool("getwindowpid", window)[0])
    try:
        s.xdotool("windowfocus", "--sync", window)
        s.xdotool("type", "--delay", "20", "colours")
        s.xdotool("key", "Return")
        s.wait_for("the typed line at the board", lambda: read(record) == b"\r\rcolours\n\r")
        s.wait_for("the coloured reply in the console",
                   lambda: b"\x1b[31mred\x1b[0m \x1b[32mgreen\x1b[0m" in read(screen))
        pane = s.by_description(main, "Memo1")
        s.wait_text(pane, lambda t: "red green yellow blue" in t, "the reply without colours in the pane")

        # Chosen again, the running console is raised and no second one starts.
        s.press(s.menu_item(main, "Win10-ANSI-Console"))
        s.wait_for("the console's restore and raise", lambda: b"\x1b[1t\x1b[5t" in read(screen))
        assert len(s.xdotool("search", "--name", "^KorvextermANSIconsole$")) == 1, "a second console window"

        s.xdotool("windowfocus", "--sync", window)
        s.xdotool("type", "--delay", "20", "*exit*")
        s.xdotool("key", "Return")
        s.wait_for("the console to end", lambda: subprocess.run(["kill", "-0", str(xterm)],
                                                               stderr=subprocess.DEVNULL).returncode != 0)
        assert read(record) == b"\r\rcolours\n\r", "the exit word is not sent"
    finally:
        try:
            os.kill(xterm, signal.SIGTERM)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
