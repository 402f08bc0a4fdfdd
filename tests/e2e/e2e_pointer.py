"""The main window with a real pointer and keyboard under a window manager: menu items
on the bar and in a menu clicked, a line typed into the pane after a click on it, and the
"Show Sourcefile window" button clicked (a click the window once cancelled by taking the
focus for the pane while the press repainted it)."""
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    path, record = s.wire_board("arduino")
    s.start_app()
    main = s.window("Korvexterm")
    panel6 = s.by_description(main, "StatusBar1 panel 6")
    s.choose(main, "Serial Connect")
    s.wait_text(panel6, lambda t: t == "COM Port Open", "panel 6 to say COM Port Open")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")

    pane = s.by_description(main, "Memo1")
    s.focus(pane)
    s.type("1 2 + .")
    s.key("Return")
    s.wait_for("the typed line at the board", lambda: read(record) == b"\r\r1 2 + .\r")
    s.wait_text(pane, lambda t: "1 2 + . 3  ok<#,ram>" in t, "the board's reply in the pane")

    # A menu, then its item.
    s.choose(main, "Clear-Screen", "Sure? (Clear screen)")
    s.wait_text(pane, lambda t: t == "", "the pane cleared")

    s.click(s.button(main, "Show Sourcefile window"))
    source = s.window("SourceFile")
    s.wait_for("the source window on the screen", lambda: s.showing(source))

    # Back in the main window with a click on the part of the pane the source window
    # leaves free: typing goes to the board again.
    (sx, sy, sw, sh), _ = s.frame("SourceFile")
    px, py, pw, ph = s.extents(pane)
    assert px + 10 < sx, "the source window covers the pane's left edge"
    s.focus(pane, at=(10, ph // 2))
    s.type("5 .")
    s.key("Return")
    s.wait_for("the second line at the board", lambda: read(record) == b"\r\r1 2 + .\r5 .\r")

    s.choose(main, "Log")
    log = s.window("LOG")
    s.wait_for("the log window on the screen", lambda: s.showing(log))
    (x, y, w, h), _ = s.frame("LOG")
    assert 0 <= x and 0 <= y and x + w <= s.screen[0] and y + h <= s.screen[1], (x, y, w, h)


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
