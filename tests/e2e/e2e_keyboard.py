"""The keyboard under a window manager: the Serial-Setup dialog filled in with keys only
(port typed, baud rate chosen with the arrow keys, Return for OK), then, in the SCAMP2
type, Esc in the pane: the board gets ESC, and neither its echo nor its complaint about
the line leaves an ESC (drawn as a box) in the pane."""
import os
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    path, record = s.start_board("scamp2")
    s.write_user_keys(b"[MCUtype]\r\nArduino=0\r\nScamp2=1\r\n")
    s.start_app()
    main = s.window("Korvexterm")
    panel0 = s.by_description(main, "StatusBar1 panel 0")
    panel1 = s.by_description(main, "StatusBar1 panel 1")
    assert s.text_of(panel1) == "9600 Baud", s.text_of(panel1)

    s.choose(main, "Serial-Setup")
    s.window("Setup")
    s.wait_active("Setup")
    s.key("ctrl+a")
    s.type(path)
    s.key("Tab", "Down", "Down", "Down", "Return")  # 9600 -> 14400 -> 19200 -> 38400, OK
    s.wait_text(panel0, lambda t: t == "  " + path, "panel 0 to name the typed port")
    s.wait_text(panel1, lambda t: t == "38400 Baud", "panel 1 to show the chosen rate")
    stored = read(os.path.join(os.environ["XDG_CONFIG_HOME"], "Korvexterm", "ComPort1.ini")).decode()
    assert "Port=%s\r\n" % path in stored and "BaudRate=38400\r\n" in stored, stored

    s.choose(main, "Serial Connect")
    s.wait_for("the connect byte", lambda: read(record) == b"\r")
    pane = s.by_description(main, "Memo1")
    s.focus(pane)
    s.key("Escape")
    s.wait_for("ESC at the board", lambda: read(record) == b"\r\x1b")
    s.key("Return")
    s.wait_for("the line at the board", lambda: read(record) == b"\r\x1b\r")
    s.wait_text(pane, lambda t: t.endswith(" ?\n"), "the board's complaint about the line")
    assert "\x1b" not in s.text_of(pane), repr(s.text_of(pane))


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
