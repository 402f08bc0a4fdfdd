"""A Forth user's day: a source file that includes another is reopened from the
"Open RESENT file" submenu by its caption, "Send all text to processor" is pressed, and
the log window says "Sourcefile parsing completed"; the board received every line that
was meant for it, byte for byte. The files lie in a folder of their own, not in the one
the program works in: the include is found beside the file that names it."""
import os
import sys

import korvex_e2e


def test(s):
    path, record = s.start_board("arduino")
    s.write_comport_settings(path)
    here = os.path.join(os.getcwd(), "project")
    os.makedirs(here)
    with open("b.fs", "wb") as f:  # the program's own folder has a b.fs that is not meant
        f.write(b"wrong\r\n")
    main_fs = os.path.join(here, "main.fs")
    with open(main_fs, "wb") as f:
        f.write(b"1 drop\r\n\\ include \"b.fs\"\r\n2 drop\r\n")
    with open(os.path.join(here, "b.fs"), "wb") as f:
        f.write(b"\\ file b\r\n: b1 3 ;\r\nb1 drop\r\n")
    data = os.path.join(os.environ["XDG_DATA_HOME"], "Korvexterm")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "RESENTfileList.txt"), "wb") as f:
        f.write(main_fs.encode() + b"\r\n")

    s.start_app()
    main = s.window("Korvexterm")
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_for("the connect bytes", lambda: open(record, "rb").read() == b"\r\r")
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

    send = s.wait_for("the send button", lambda: s.find(
        source, lambda n: n.name == "Send all text to processor" and n.getRole() == korvex_e2e.pyatspi.ROLE_PUSH_BUTTON))
    s.press(send)
    s.press(s.menu_item(main, "Log"))
    log = s.window("LOG")
    lines = s.by_description(log, "ListBox1")

    def log_lines():
        return [lines.getChildAtIndex(i).name or "" for i in range(lines.childCount)]
    s.wait_for("the end of the upload in the log",
               lambda: any(l.endswith(" Sourcefile parsing completed") for l in log_lines()), timeout=30)
    got = log_lines()
    assert any(l.endswith(' File "b.fs" found and to be parsed now ') for l in got), got
    s.wait_for("every line at the board",
               lambda: open(record, "rb").read() == b"\r\r1 drop\r: b1 3 ;\rb1 drop\r2 drop\r")
    panel2 = s.by_description(source, "StatusBar1 panel 2")
    s.wait_text(panel2, lambda t: t == "All text send to processor", "panel 2 to report the upload")


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
