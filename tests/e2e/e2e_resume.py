"""The board complains about a line of an include file: while the compile question is open
the log names the file and line and the include view shows that line selected; "No" stops
the upload, and "Resume upload", clicked with the pointer, sends that line again and the
rest. The board receives exactly that, byte for byte."""
import os
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    # Received line 5 is b.fs's second line (the connect sends two line ends first).
    path, record = s.wire_board("arduino", "--complain-at", "5", "--delay-ms", "50")
    here = s.write_project({"main.fs": b"1 drop\r\n\\ include \"b.fs\"\r\n2 drop\r\n",
                            "b.fs": b"201 drop\r\n202 drop\r\n203 drop\r\n204 drop\r\n"})
    main_fs = os.path.join(here, "main.fs")
    b_fs = os.path.join(here, "b.fs")
    s.write_recent_files(main_fs)

    s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    s.press(s.menu_item(main, "Log"))
    log = s.window("LOG")
    lines = s.by_description(log, "ListBox1")

    def log_lines():
        return s.items(lines)

    s.activate("Korvexterm")
    s.click(s.button(main, "Show Sourcefile window"))
    source = s.window("SourceFile")
    s.activate("SourceFile")
    s.choose(source, "File", "Open RESENT file", main_fs)
    s.wait_text(s.by_description(source, "StatusBar1 panel 1"), lambda t: t == main_fs, "the file opened")

    s.click(s.button(source, "Send all text to processor"))
    box = s.window("Warning")
    complaint = " Complaint at %s line 2: 202 drop" % b_fs
    s.wait_for("the complaint line in the log", lambda: log_lines()[-1:] and log_lines()[-1].endswith(complaint))
    got = log_lines()
    assert got[-2].endswith(" Warning during compile"), got
    view = s.by_description(source, "MemoLevel1")
    assert view.name == "b.fs", view.name
    sel = s.wait_for("a selection in the include view", lambda: s.selection(view))
    text = s.text_of(view)
    assert text[sel[0]:sel[1]] == "202 drop", (sel, text)
    s.click(s.button(box, "No"))
    s.wait_for("the upload to stop",
               lambda: any(l.endswith(" Sourcefile parsing CANCELED!") for l in log_lines()), timeout=30)
    first = b"\r\r1 drop\r201 drop\r202 drop\r"
    assert read(record) == first

    resume = s.button(source, "Resume upload")
    s.wait_for("Resume upload enabled", lambda: resume.getState().contains(korvex_e2e.pyatspi.STATE_ENABLED))
    s.activate("SourceFile")  # the upload's end brought the main window to the front
    s.click(resume)
    s.wait_for("the resumed upload to end",
               lambda: any(l.endswith(" Sourcefile parsing completed") for l in log_lines()), timeout=30)
    assert any(l.endswith(" Upload resumed at %s line 2" % b_fs) for l in log_lines()), log_lines()
    s.wait_for("the rest at the board",
               lambda: read(record) == first + b"202 drop\r203 drop\r204 drop\r2 drop\r")
    s.wait_for("Resume upload disabled", lambda: not resume.getState().contains(korvex_e2e.pyatspi.STATE_ENABLED))


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
