"""The board complains about the last line of an upload (line 3 of the editor's file, after
an include): the compile question comes while the upload still runs, and "No" cancels it and
offers the resume, as for any other line. A line before the point changed in the editor
(typed): "Resume upload" is refused with a box naming the file and line; typed back, and the
complained-about line fixed, the resume sends that line alone: the include is not sent again.
So it is when the upload's last line is the last line of an include file, fixed on disk."""
import os
import sys

import korvex_e2e
from korvex_e2e import read

MAIN = b"\\ include \"b.fs\"\r\n1 drop\r\nzork drop\r\n"
# The upload's last line is the last line of an include, the last line of the editor's file.
ENDS_IN_INCLUDE = b"5 drop\r\n\\ include \"c.fs\"\r\n"
C = b"301 drop\r\nzork drop\r\n"


def test(s):
    path, record = s.wire_board("arduino")
    here = s.write_project({"main.fs": MAIN, "b.fs": b"201 drop\r\n", "ends.fs": ENDS_IN_INCLUDE, "c.fs": C})
    main_fs = os.path.join(here, "main.fs")
    ends_fs = os.path.join(here, "ends.fs")
    c_fs = os.path.join(here, "c.fs")
    s.write_recent_files(main_fs, ends_fs)

    s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    lines = s.open_log(main)

    def logged(text):
        return s.logged(lines, text)

    s.activate("Korvexterm")
    source = s.open_in_source_window(main, main_fs)
    editor = s.by_description(source, "Memo1")
    panel2 = s.by_description(source, "StatusBar1 panel 2")
    resume = s.button(source, "Resume upload")

    def resume_enabled():
        return s.enabled(resume)

    s.click(s.button(source, "Send all text to processor"))
    box = s.shown_box("Warning")
    # Asked as part of the upload: the line is named in the log, "Yes to all" is offered.
    assert s.buttons_of(box) == ["No", "Yes", "Yes to all"], s.buttons_of(box)
    assert logged("Complaint at %s line 3: zork drop" % main_fs), s.items(lines)
    assert not logged("Sourcefile parsing completed"), s.items(lines)
    s.click(s.button(box, "No"))
    s.wait_text(panel2, lambda t: t == "Upload CANCELED!", "the upload cancelled", timeout=30)
    assert logged("Sourcefile parsing CANCELED!") and not logged("Sourcefile parsing completed"), s.items(lines)
    sent = b"\r\r201 drop\r1 drop\rzork drop\r"
    assert read(record) == sent, read(record)
    s.wait_for("Resume upload enabled", resume_enabled)

    # Line 2, already sent, changed: refused.
    s.activate("SourceFile")  # the upload's end brought the main window to the front
    s.focus(editor)
    s.key("ctrl+Home", "Down", "End")
    s.type(" 5 drop")
    s.wait_text(editor, lambda t: t.split("\n")[1] == "1 drop 5 drop", "line 2 changed")
    s.click(resume)
    box = s.shown_box("Warning")
    refusal = ("Upload not resumed: %s line 2 changed since the upload stopped at %s line 3; send the text again"
               % (main_fs, main_fs))
    assert s.box_text(box) == refusal, s.box_text(box)
    s.click(s.button(box, "OK"))
    assert logged(refusal), s.items(lines)
    assert resume_enabled(), "the offer went with the refusal"

    # Line 2 typed back, line 3 fixed: only the fixed line goes out.
    s.activate("SourceFile")
    s.focus(editor)
    s.key("ctrl+Home", "Down", "End", *["BackSpace"] * len(" 5 drop"), "Down", "End", "shift+Home")
    s.type("3 drop")
    s.wait_text(editor, lambda t: t.split("\n")[1:3] == ["1 drop", "3 drop"], "the editor put right")
    s.click(resume)
    s.wait_text(panel2, lambda t: t == "All text send to processor", "the resumed upload to end", timeout=30)
    assert logged("Upload resumed at %s line 3; %s changed since the stop: its new text is sent"
                  % (main_fs, main_fs)), s.items(lines)
    s.wait_for("the fixed line at the board", lambda: read(record) == sent + b"3 drop\r")
    s.wait_for("Resume upload disabled", lambda: not resume_enabled())
    sent += b"3 drop\r"

    # The last line of an include that ends the upload: the same.
    s.activate("SourceFile")
    s.choose(source, "File", "Open RESENT file", ends_fs)
    # The fixed file is kept: the question about the unsaved edit answered with Save.
    box = s.wait_for("the question about the edit", lambda: next(iter(
        s.shown_windows("SourceFile", role=korvex_e2e.pyatspi.ROLE_ALERT)), None))
    s.click(s.button(box, "Save"))
    s.wait_for("the fix saved", lambda: read(main_fs) == MAIN.replace(b"zork drop", b"3 drop"))
    s.wait_text(s.by_description(source, "StatusBar1 panel 1"), lambda t: t == ends_fs, "the second file opened")
    s.click(s.button(source, "Send all text to processor"))
    box = s.shown_box("Warning")
    assert s.buttons_of(box) == ["No", "Yes", "Yes to all"], s.buttons_of(box)
    assert logged("Complaint at %s line 2: zork drop" % c_fs), s.items(lines)
    s.click(s.button(box, "No"))
    s.wait_text(panel2, lambda t: t == "Upload CANCELED!", "the second upload cancelled", timeout=30)
    sent += b"5 drop\r301 drop\rzork drop\r"
    assert read(record) == sent, read(record)
    s.wait_for("Resume upload enabled for the include", resume_enabled)
    korvex_e2e.write_file(c_fs, C.replace(b"zork", b"302"))
    s.activate("SourceFile")
    s.click(resume)
    s.wait_text(panel2, lambda t: t == "All text send to processor", "the second resume to end", timeout=30)
    assert logged("Upload resumed at %s line 2; %s changed since the stop: its new text is sent" % (c_fs, c_fs)), \
        s.items(lines)
    s.wait_for("the include's fixed line at the board", lambda: read(record) == sent + b"302 drop\r")


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
