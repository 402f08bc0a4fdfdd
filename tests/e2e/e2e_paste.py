"""Pasting into the FlashForth pane with the keys: two lines copied from the source editor
(Ctrl+C) and pasted with Ctrl+V reach the board line by line, each after the board's reply:
the board, slow to compile and with a receive buffer of four bytes, loses nothing of them.
A piece of a line pasted is typed into the pane and goes out with Enter. Enter on an earlier
pane line, which ends with the board's prompt, sends that line without the prompt."""
import os
import sys

import korvex_e2e
from korvex_e2e import read

SOURCE = b"1 2 + .\r\n3 4 + .\r\n"


def test(s):
    # Whatever arrives while a line compiles beyond four bytes is lost, as on a real board.
    kept = os.path.join(os.getcwd(), "board-read.rec")
    path, record = s.wire_board("arduino", "--delay-ms", "300", "--rx-buffer", "4", "--record-read", kept)
    paste_fs = os.path.join(s.write_project({"paste.fs": SOURCE}), "paste.fs")
    s.write_recent_files(paste_fs)

    s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    pane = s.by_description(main, "Memo1")
    s.wait_text(pane, lambda t: t.endswith("ok<#,ram> \n"), "the board's prompts in the pane")
    s.click(s.button(main, "Show Sourcefile window"))
    source = s.window("SourceFile")
    s.activate("SourceFile")
    s.choose(source, "File", "Open RESENT file", paste_fs)
    editor = s.by_description(source, "Memo1")
    s.wait_text(editor, lambda t: t.startswith("1 2 + .\n3 4 + ."), "the file in the editor")

    def copy_from_editor(*select):
        s.activate("SourceFile")
        s.focus(editor)
        s.key(*select)
        s.key("ctrl+c")

    def paste_into_pane():
        s.activate("Korvexterm")
        s.focus(pane)
        s.key("ctrl+End", "ctrl+v")

    # Two whole lines: each goes out after the board's answer to the one before.
    copy_from_editor("ctrl+a")
    paste_into_pane()
    sent = b"\r\r1 2 + .\r3 4 + .\r"
    s.wait_text(pane, lambda t: t.endswith("1 2 + . 3  ok<#,ram> \n3 4 + . 7  ok<#,ram> \n"),
                "both answers in the pane", timeout=30)
    assert read(record) == sent, read(record)
    assert read(kept) == sent, read(kept)  # nothing arrived while the board was busy

    # A piece of a line: typed into the pane, sent by Enter.
    copy_from_editor("ctrl+Home", "shift+End")
    paste_into_pane()
    s.wait_text(pane, lambda t: t.endswith("ok<#,ram> \n1 2 + ."), "the piece typed into the pane")
    assert read(record) == sent, read(record)
    s.key("Return")
    sent += b"1 2 + .\r"
    s.wait_for("the piece at the board", lambda: read(record) == sent)
    s.wait_text(pane, lambda t: t.endswith("3 4 + . 7  ok<#,ram> \n1 2 + . 3  ok<#,ram> \n"), "its answer")

    # Enter on the line before: its prompt stays behind.
    s.key("ctrl+End", "Up", "Up", "End", "Return")
    sent += b"3 4 + . 7\r"
    s.wait_for("the earlier line at the board", lambda: read(record) == sent)
    s.wait_text(pane, lambda t: t.endswith("\n1 2 + . 3  ok<#,ram> \n3 4 + . 7 7  ok<#,ram> \n"),
                "the line moved to the end with its new answer")
    assert read(kept) == sent, read(kept)


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
