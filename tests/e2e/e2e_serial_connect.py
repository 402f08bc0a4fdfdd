"""A newcomer's first minute: Korvexterm wired to a simulated FlashForth board,
"Serial Connect" pressed by its caption, the status panel and the log read back."""
import re
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    path, record = s.wire_board("arduino")
    s.start_app()
    main = s.window("Korvexterm")
    panel6 = s.by_description(main, "StatusBar1 panel 6")
    assert s.text_of(panel6) == "COM Port CLOSED", s.text_of(panel6)
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_text(panel6, lambda t: t == "COM Port Open", "panel 6 to say COM Port Open")
    s.wait_for("the board to receive two CRs", lambda: read(record) == b"\r\r")
    # The board's answer reaches the pane.
    pane = s.by_description(main, "Memo1")
    s.wait_text(pane, lambda t: "ok<#,ram>" in t, "the board's reply in the pane")
    s.press(s.menu_item(main, "Log"))
    log = s.window("LOG")
    lines = s.by_description(log, "ListBox1")
    s.wait_for("the connect line in the log",
               lambda: any(re.match(r"COM port Connected at \d\d:\d\d:\d\d$", l) for l in s.items(lines)))
    s.press(s.menu_item(main, "Serial Disconnect"))
    s.wait_text(panel6, lambda t: t == "COM Port CLOSED", "panel 6 to say COM Port CLOSED")


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
