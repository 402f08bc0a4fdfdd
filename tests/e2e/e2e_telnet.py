"""ESP32Forth over Telnet, as a user sets it up: the board is reached over the serial port
first, "Init TELNET via Serial" starts its Telnet server, the serial port is closed, and
"Connect via a Socket directly" connects to the address and port of TELNET.INF. A line typed
into the command line goes to the board key by key over Telnet, and the board's reply shows
in the pane. "Disconnect" says so in its box; the setup window shows the password only after "Show PW",
and closing it writes TELNET.INF with the password protected."""
import os
import socket
import sys

import korvex_e2e
from korvex_e2e import read


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test(s):
    here = os.getcwd()
    port = free_port()
    ready = os.path.join(here, "telnet.port")
    telnet_record = os.path.join(here, "telnet.rec")
    path, record = s.wire_board("esp32", "--telnet-port", str(port), "--telnet-ready-file", ready,
                                "--telnet-record", telnet_record,
                                user_keys="[MCUtype]\r\nArduino=0\r\nESP32forth=1\r\n")
    # An older file: the password in clear text. The program starts in this folder.
    with open(os.path.join(here, "TELNET.INF"), "wb") as f:
        f.write(b"127.0.0.1\r\n%d\r\nHomeNet\r\nsecret pw\r\n" % port)

    s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    s.choose(main, "TELNET", "Init TELNET via Serial")
    s.wait_for("the three set-up lines at the board", lambda: read(record) ==
               b'\r\rz" HomeNet" z" secret pw" login\rtelnetd\r%d server\r' % port)  # TELNET.INF's port
    s.wait_for("the board's Telnet server", lambda: read(ready).strip() == str(port).encode())
    # From here on only Telnet reaches the pane.
    s.choose(main, "Serial Disconnect")
    pane = s.by_description(main, "Memo1")
    s.choose(main, "Clear-Screen", "Sure? (Clear screen)")
    s.wait_text(pane, lambda t: t == "", "the cleared pane")

    # The keyboard in the pane, as after a click into it.
    s.focus(pane)
    line = s.by_description(main, "Edit1")
    focused = korvex_e2e.pyatspi.STATE_FOCUSED
    s.choose(main, "TELNET", "Connect via a Socket directly")
    # Connected: the command line takes the focus.
    s.wait_for("the command line to take the focus", lambda: line.getState().contains(focused))
    s.type("1 2 + .")
    s.key("Return")
    s.wait_for("the line at the board's Telnet server, key by key, CR as CR LF",
               lambda: read(telnet_record) == b"1 2 + .\r\n")
    s.wait_text(pane, lambda t: "1 2 + .\n3  ok\n" in t.replace("\r", ""), "the board's reply in the pane")
    assert s.text_of(line) == "", "the command line is emptied by Enter"
    assert read(record).count(b"1 2 + .") == 0, "nothing went to the serial port"

    # Disconnecting is said in the log, without a box to click away.
    s.choose(main, "TELNET", "Disconnect")
    s.choose(main, "Log")
    log = s.window("LOG")
    s.wait_for("the log's line", lambda: any(
        "TELNET connection closed down OK" in s.text_of(n) for n in [s.find(log, lambda n: "TELNET connection closed" in s.text_of(n))] if n))
    assert not s.find(s.app_node(), lambda n: n.name == "Success" and n.getRole() == korvex_e2e.pyatspi.ROLE_DIALOG), "a box"
    s.activate("Korvexterm")

    s.choose(main, "TELNET", "Setup")
    setup = s.window("TELNET")
    password = s.by_description(setup, "Edit4")
    shown = s.text_of(password) or ""
    assert "secret" not in shown and "secret" not in (password.name or ""), "the password must stay masked: %r" % shown
    port_field = s.by_description(setup, "Edit2")
    assert s.text_of(port_field) == str(port), s.text_of(port_field)
    s.click(s.wait_for("Show PW", lambda: s.find(setup, lambda n: n.name == "Show PW")))
    s.wait_text(password, lambda t: t == "secret pw", "the password shown after Show PW")
    # Closed through the window manager, the window writes the file with the password protected.
    s.activate("TELNET")
    s.key("alt+F4")
    inf = os.path.join(here, "TELNET.INF")
    s.wait_for("TELNET.INF written again", lambda: b"secret" not in read(inf))
    lines = read(inf).split(b"\r\n")
    assert lines[:3] == [b"127.0.0.1", str(port).encode(), b"HomeNet"] and lines[3].startswith(b"KXSB1:"), lines


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
