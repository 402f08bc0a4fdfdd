"""Every button of the source window pressed with the pointer under a window manager:
the two send buttons, "Cancel upload" during a slow upload, the two search buttons, the
peek's hint button, and the change marker that saves the file. The file is reopened from
the "Open RESENT file" menu with the pointer; the process works in another folder, so its
include is found beside it."""
import os
import sys

import korvex_e2e
from korvex_e2e import read


# The include stands on the first line: the accessibility tree gives character positions
# right on the first line of a plain text editor only.
SOURCE = b"\\ include \"b.fs\"\r\n1 drop\r\n2 drop\r\n3 drop\r\n"
SENT = b"4 drop\r1 drop\r2 drop\r3 drop\r"


def test(s):
    # Each line's reply comes 300 ms late, so that an upload lasts long enough to cancel.
    path, record = s.wire_board("arduino", "--delay-ms", "300")
    main_fs = os.path.join(s.write_project({"main.fs": SOURCE, "b.fs": b"4 drop\r\n"}), "main.fs")
    s.write_recent_files(main_fs)

    s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    s.click(s.button(main, "Show Sourcefile window"))
    source = s.window("SourceFile")
    s.choose(source, "File", "Open RESENT file", main_fs)
    editor = s.by_description(source, "Memo1")
    s.wait_text(editor, lambda t: t.startswith("\\ include \"b.fs\"\n1 drop\n"), "the file in the editor")
    panel2 = s.by_description(source, "StatusBar1 panel 2")

    # Send all text.
    s.click(s.button(source, "Send all text to processor"))
    s.wait_for("the file at the board", lambda: read(record) == b"\r\r" + SENT, timeout=30)
    s.wait_text(panel2, lambda t: t == "All text send to processor", "the end of the upload")

    # Send the selection: all of it, selected with the keyboard. (The end of an upload
    # brings the main window to the front, over the source window.)
    s.wait_active("Korvexterm")
    s.activate("SourceFile")
    s.focus(editor)
    s.key("ctrl+a")
    s.click(s.button(source, "Send selected text to processor"))
    s.wait_for("the selection at the board", lambda: read(record) == b"\r\r" + SENT * 2, timeout=30)

    # Cancel an upload once its first line is out: the rest stays unsent.
    s.wait_text(panel2, lambda t: t == "All text send to processor", "the end of the second upload")
    s.wait_active("Korvexterm")
    s.activate("SourceFile")
    s.click(s.button(source, "Send all text to processor"))
    s.wait_for("the first line of the third upload", lambda: read(record).startswith(b"\r\r" + SENT * 2 + b"4 drop\r"))
    s.click(s.button(source, "Cancel upload"))
    s.wait_text(panel2, lambda t: t == "Upload CANCELED!", "the upload cancelled", timeout=30)
    third = read(record)[len(b"\r\r" + SENT * 2):]
    assert third != SENT and SENT.startswith(third), third

    # Search and search again.
    s.wait_active("Korvexterm")
    s.activate("SourceFile")
    s.focus(s.by_description(source, "Edit1"))
    s.type("drop")
    s.click(s.button(source, "Search in source"))
    text = s.text_of(editor)
    first = text.index("drop")
    second = text.index("drop", first + 1)
    s.wait_for("the first hit selected", lambda: s.selection(editor) == (first, first + 4))
    s.click(s.button(source, "Search again"))
    s.wait_for("the second hit selected", lambda: s.selection(editor) == (second, second + 4))

    # The peek: a double click on the include name, a click on its hint button (which
    # does nothing), Escape to close it.
    s.click_at(*s.char_point(editor, text.index("b.fs") + 1), count=2)
    peek = s.by_description(source, "Memo3")
    s.wait_text(peek, lambda t: t.startswith("4 drop"), "the peek into b.fs")
    hint = s.button(source, "CLOSE \"peek\" into include file: Doubleclick in file window below")
    s.click(hint)
    s.focus(peek)
    assert s.showing(peek), "the hint button closed the peek"
    s.key("Escape")
    s.wait_for("the peek closed", lambda: not s.showing(peek))
    s.wait_for("the editor's keyboard back", lambda: editor.getState().contains(korvex_e2e.pyatspi.STATE_FOCUSED))

    # A change shows the marker; a click on it saves the file after a Yes.
    s.key("ctrl+End")
    s.type("4 drop")
    marker = s.by_description(source, "Shape1")
    s.click(marker)
    box = s.window("Save current source in this/same file?")
    s.click(s.button(box, "Yes"))
    s.wait_for("the file saved", lambda: read(main_fs) == SOURCE + b"4 drop\r\n")
    s.wait_for("the marker hidden", lambda: not s.showing(marker))


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
