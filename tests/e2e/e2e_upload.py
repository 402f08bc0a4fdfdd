"""A Forth user's day: a source file that includes another is reopened from the
"Open RESENT file" submenu by its caption, "Send all text to processor" is pressed, and
the log window says "Sourcefile parsing completed"; the board received every line that
was meant for it, byte for byte. The files lie in a folder of their own, not in the one
the program works in: the include is found beside the file that names it."""
import os
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    path, record = s.wire_board("arduino")
    # The program's own folder has a b.fs that is not meant.
    korvex_e2e.write_file(os.path.join(os.getcwd(), "b.fs"), b"wrong\r\n")
    here = s.write_project({"main.fs": b"1 drop\r\n\\ include \"b.fs\"\r\n2 drop\r\n",
                            "b.fs": b"\\ file b\r\n: b1 3 ;\r\nb1 drop\r\n"})
    main_fs = os.path.join(here, "main.fs")
    s.write_recent_files(main_fs)

    s.start_app()
    main = s.window("Korvexterm")
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    s.press(s.menu_item(main, "SourceFile Window"))
    source = s.window("SourceFile")
    # Opening the File menu puts the recent files into the submenu's captions.
    s.press(s.menu_item(source, "File"))
    s.press(s.menu_item(source, "Open RESENT file"))
    s.press(s.menu_item(source, main_fs))
    panel1 = s.by_description(source, "StatusBar1 panel 1")
    s.wait_text(panel1, lambda t: t == main_fs, "panel 1 to name the reopened file")
    editor = s.by_description(source, "Memo1")
    s.wait_text(editor, lambda t: "\\ include \"b.fs\"" in t, "the file in the editor")

    s.press(s.button(source, "Send all text to processor"))
    s.press(s.menu_item(main, "Log"))
    log = s.window("LOG")
    lines = s.by_description(log, "ListBox1")

    s.wait_for("the end of the upload in the log",
               lambda: any(l.endswith(" Sourcefile parsing completed") for l in s.items(lines)), timeout=30)
    got = s.items(lines)
    assert any(l.endswith(' File "b.fs" found and to be parsed now ') for l in got), got
    s.wait_for("every line at the board",
               lambda: read(record) == b"\r\r1 drop\r: b1 3 ;\rb1 drop\r2 drop\r")
    panel2 = s.by_description(source, "StatusBar1 panel 2")
    s.wait_text(panel2, lambda t: t == "All text send to processor", "panel 2 to report the upload")


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
