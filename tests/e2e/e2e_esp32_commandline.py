"""ESP32Forth: a line typed into the command line reaches the board with CR and the
board's echo and reply appear in the pane."""
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    path, record = s.wire_board("esp32", user_keys="[MCUtype]\r\nArduino=0\r\nESP32forth=1\r\n")
    s.start_app()
    main = s.window("Korvexterm")
    panel7 = s.by_description(main, "StatusBar1 panel 7")
    assert s.text_of(panel7) == " MCU: ESP32 w FORTH", s.text_of(panel7)
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    line = s.by_description(main, "Edit1")
    assert line.name == "Command line", line.name
    s.focus(line)
    s.type("1 2 + .")
    s.key("Return")
    s.wait_for("the line at the board", lambda: read(record) == b"\r\r1 2 + .\r")
    pane = s.by_description(main, "Memo1")
    s.wait_text(pane, lambda t: "1 2 + .\n3  ok" in t.replace("\r", ""), "the echo and reply in the pane")
    assert s.text_of(line) == "", "the command line is emptied after sending"


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
