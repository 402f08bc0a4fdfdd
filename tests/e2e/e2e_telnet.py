"""ESP32Forth over Telnet, as a user sets it up: the board is reached over the serial port
first, "Init TELNET via Serial" starts its Telnet server, the serial port is closed, and
"Connect via a Socket directly" connects to the address and port of TELNET.INF. A line typed
into the command line goes to the board key by key over Telnet, and the board's reply shows
in the pane. "Disconnect" says so in its box; the setup window never shows the password."""
import os
import socket
import subprocess
import sys

import korvex_e2e


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def test(s):
    here = os.getcwd()
    port = free_port()
    ready = os.path.join(here, "telnet.port")
    telnet_record = os.path.join(here, "telnet.rec")
    path, record = s.start_board("esp32", "--telnet-port", str(port), "--telnet-ready-file", ready,
                                 "--telnet-record", telnet_record)
    s.write_comport_settings(path, "[MCUtype]\r\nArduino=0\r\nESP32forth=1\r\n")
    # An older file: the password in clear text. The program starts in this folder.
    with open(os.path.join(here, "TELNET.INF"), "wb") as f:
        f.write(b"127.0.0.1\r\n%d\r\nHomeNet\r\nsecret pw\r\n" % port)

    s.start_app()
    main = s.window("Korvexterm")
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    s.press(s.menu_item(main, "Init TELNET via Serial"))
    s.wait_for("the three set-up lines at the board", lambda: read(record) ==
               b'\r\rz" HomeNet" z" secret pw" login\rtelnetd\r552 server\r')
    s.wait_for("the board's Telnet server", lambda: read(ready).strip() == str(port).encode())
    # From here on only Telnet reaches the pane.
    s.press(s.menu_item(main, "Serial Disconnect"))
    pane = s.by_description(main, "Memo1")
    s.press(s.menu_item(main, "Sure? (Clear screen)"))
    s.wait_text(pane, lambda t: t == "", "the cleared pane")

    # The keyboard in the pane, as after a click into it.
    s.focus(pane)
    line = s.by_description(main, "Edit1")
    focused = korvex_e2e.pyatspi.STATE_FOCUSED
    s.press(s.menu_item(main, "Connect via a Socket directly"))
    # Connected: the command line takes the focus.
    s.wait_for("the command line to take the focus", lambda: line.getState().contains(focused))
    subprocess.run(["xdotool", "type", "--delay", "20", "1 2 + ."], check=True, env=s.env)
    subprocess.run(["xdotool", "key", "Return"], check=True, env=s.env)
    s.wait_for("the line at the board's Telnet server, key by key, CR as CR LF",
               lambda: read(telnet_record) == b"1 2 + .\r\n")
    s.wait_text(pane, lambda t: "1 2 + .\n3  ok\n" in t.replace("\r", ""), "the board's reply in the pane")
    assert s.text_of(line) == "", "the command line is emptied by Enter"
    assert read(record).count(b"1 2 + .") == 0, "nothing went to the serial port"

    s.press(s.menu_item(main, "Disconnect"), wait=False)
    box = s.window("Success")
    s.wait_for("the box's text", lambda: s.find(box, lambda n: n.name == "TELNET connection closed down OK "))
    s.press(s.wait_for("OK", lambda: s.find(
        box, lambda n: n.name == "OK" and n.getRole() == korvex_e2e.pyatspi.ROLE_PUSH_BUTTON)))

    s.press(s.menu_item(main, "Setup"))
    setup = s.window("TELNET")
    password = s.by_description(setup, "Edit4")
    shown = s.text_of(password) or ""
    assert "secret" not in shown and "secret" not in (password.name or ""), "the password must stay masked: %r" % shown
    port_field = s.by_description(setup, "Edit2")
    assert s.text_of(port_field) == str(port), s.text_of(port_field)


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
