"""ESP32Forth: a line typed into the command line reaches the board with CR and the
board's echo and reply appear in the pane."""
import subprocess
import sys

import korvex_e2e


def test(s):
    path, record = s.start_board("esp32")
    s.write_comport_settings(path, "[MCUtype]\r\nArduino=0\r\nESP32forth=1\r\n")
    s.start_app()
    main = s.window("Korvexterm")
    panel7 = s.by_description(main, "StatusBar1 panel 7")
    assert s.text_of(panel7) == " MCU: ESP32 w FORTH", s.text_of(panel7)
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_for("the connect bytes", lambda: open(record, "rb").read() == b"\r\r")
    line = s.by_description(main, "Edit1")
    assert line.name == "Command line", line.name
    s.focus(line)
    subprocess.run(["xdotool", "type", "--delay", "20", "1 2 + ."], check=True, env=s.env)
    subprocess.run(["xdotool", "key", "Return"], check=True, env=s.env)
    s.wait_for("the line at the board", lambda: open(record, "rb").read() == b"\r\r1 2 + .\r")
    pane = s.by_description(main, "Memo1")
    s.wait_text(pane, lambda t: "1 2 + .\n3  ok" in t.replace("\r", ""), "the echo and reply in the pane")
    assert s.text_of(line) == "", "the command line is emptied after sending"


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
