"""Resume after a fix, as a user does it with the pointer: an upload of a file that includes
another, whose line 3 uses a word the board does not know; "No" at the compile question
stops it. The include file's line 3 is put right on disk, but its line 1 is changed too:
"Resume upload" is refused with a box naming that file and line, and the offer stays. Line 1
put back, "Resume upload" sends the fixed line and the rest. Then the editor's own line 3
uses an unknown word: "No", the line fixed in the editor (clicked into, typed), and the
resume sends it and what follows. The board receives every line once, byte for byte; the
log says where each upload went on and which file changed."""
import os
import sys

import korvex_e2e
from korvex_e2e import read

MAIN = b"1 drop\r\n\\ include \"b.fs\"\r\nzork2 drop\r\n4 drop\r\n"
B = b"201 drop\r\n202 drop\r\nzork drop\r\n204 drop\r\n"


def test(s):
    path, record = s.wire_board("arduino")
    here = s.write_project({"main.fs": MAIN, "b.fs": B})
    main_fs = os.path.join(here, "main.fs")
    b_fs = os.path.join(here, "b.fs")
    s.write_recent_files(main_fs)

    s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    lines = s.open_log(main)

    def logged(text):
        return s.logged(lines, text)

    def ended(count):
        return sum(1 for l in s.items(lines) if l.endswith(" Sourcefile parsing CANCELED!")
                   or l.endswith(" Sourcefile parsing completed")) == count

    s.activate("Korvexterm")
    source = s.open_in_source_window(main, main_fs)
    editor = s.by_description(source, "Memo1")
    resume = s.button(source, "Resume upload")

    def resume_enabled():
        return s.enabled(resume)

    # The include's line 3 names a word the board does not know: "No".
    s.click(s.button(source, "Send all text to processor"))
    box = s.shown_box("Warning")
    assert s.box_text(box).startswith("The board says: zork drop zork ?\n\n"), s.box_text(box)
    s.click(s.button(box, "No"))
    s.wait_for("the upload to stop", lambda: ended(1), timeout=30)
    sent = b"\r\r1 drop\r201 drop\r202 drop\rzork drop\r"
    assert read(record) == sent, read(record)
    s.wait_for("Resume upload enabled", resume_enabled)

    # Fixed on disk, but a line before the point changed as well: refused, and the box says
    # which file and line.
    korvex_e2e.write_file(b_fs, B.replace(b"zork drop", b"203 drop").replace(b"201 drop", b"201 2drop"))
    s.activate("SourceFile")  # the upload's end brought the main window to the front
    s.click(resume)
    box = s.shown_box("Warning")
    refusal = ("Upload not resumed: %s line 1 changed since the upload stopped at %s line 3; send the text again"
               % (b_fs, b_fs))
    assert s.box_text(box) == refusal, s.box_text(box)
    s.click(s.button(box, "OK"))
    assert logged(refusal), s.items(lines)
    assert read(record) == sent, read(record)
    assert resume_enabled(), "the offer went with the refusal"

    # Line 1 as it was: the fixed line 3 and the rest go out, b.fs's earlier lines not again.
    korvex_e2e.write_file(b_fs, B.replace(b"zork drop", b"203 drop"))
    s.activate("SourceFile")
    s.click(resume)
    # Then the editor's line 3 is complained about.
    box = s.shown_box("Warning")
    assert logged("Upload resumed at %s line 3; %s changed since the stop: its new text is sent" % (b_fs, b_fs)), \
        s.items(lines)
    assert s.box_text(box).startswith("The board says: zork2 drop zork2 ?\n\n"), s.box_text(box)
    s.click(s.button(box, "No"))
    s.wait_for("the resumed upload to stop", lambda: ended(2), timeout=30)
    sent += b"203 drop\r204 drop\rzork2 drop\r"
    assert read(record) == sent, read(record)
    s.wait_for("Resume upload enabled again", resume_enabled)

    # Fixed in the editor: a click into it, the line chosen with the keys and typed over.
    s.activate("SourceFile")
    s.focus(editor)
    s.key("ctrl+Home", "Down", "Down", "End", "shift+Home")
    s.type("3 drop")
    s.wait_text(editor, lambda t: t.split("\n")[2] == "3 drop", "the line fixed in the editor")
    s.click(resume)
    s.wait_for("the upload to end", lambda: ended(3), timeout=30)
    assert logged("Sourcefile parsing completed"), s.items(lines)
    assert logged("Upload resumed at %s line 3; %s changed since the stop: its new text is sent"
                  % (main_fs, main_fs)), s.items(lines)
    s.wait_for("the rest at the board", lambda: read(record) == sent + b"3 drop\r4 drop\r")
    s.wait_for("Resume upload disabled", lambda: not resume_enabled())


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
