"""The compile question as a user meets it, answered with the pointer. A word mistyped at
the prompt: the box puts the board's complaint line above the question and offers only Yes
and No. An upload of a file that redefines several words: the first complaint's box offers
"Yes to all", and clicking it answers for the rest of that upload (one box, the upload runs
to its end, every complaint still logged); the next upload asks again. "Ask about complaints
outside an upload" unchecked by the pointer: a typo at the prompt opens no box and the pane
goes on taking keys, while an upload still asks."""
import os
import sys
import time

import korvex_e2e
from korvex_e2e import read

QUESTION = "Continue? - \"YES\" might hang up your system!"
# Lines 3, 4 and 6 redefine a word: three complaints in one upload, the last one about its
# last line, whose answer comes in when nothing is left to send.
REDEFINES = b": w1 1 ;\r\n: w2 2 ;\r\n: w1 3 ;\r\n: w2 4 ;\r\n: w3 5 ;\r\n: w3 6 ;\r\n"
SENT = b": w1 1 ;\r: w2 2 ;\r: w1 3 ;\r: w2 4 ;\r: w3 5 ;\r: w3 6 ;\r"


def test(s):
    path, record = s.wire_board("arduino")
    main_fs = os.path.join(s.write_project({"redefine.fs": REDEFINES}), "redefine.fs")
    s.write_recent_files(main_fs)

    s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    lines = s.open_log(main)

    def warnings():
        return sum(1 for l in s.items(lines) if l.endswith(" Warning during compile"))

    # A typo at the prompt: what the board said stands above the question.
    s.activate("Korvexterm")
    pane = s.by_description(main, "Memo1")
    s.focus(pane)
    s.type("zork")
    s.key("Return")
    box = s.shown_box("Warning")
    text = s.box_text(box)
    assert text == "The board says: zork zork ?\n\n" + QUESTION, repr(text)
    assert s.buttons_of(box) == ["No", "Yes"], s.buttons_of(box)  # no "Yes to all" at the prompt
    s.click(s.button(box, "Yes"))
    s.wait_for("the box gone", lambda: not s.shown_windows("Warning"))
    assert warnings() == 1, s.items(lines)

    # An upload with three redefinitions: "Yes to all" at the first box answers the others.
    source = s.open_in_source_window(main, main_fs)
    panel2 = s.by_description(source, "StatusBar1 panel 2")
    s.click(s.button(source, "Send all text to processor"))
    box = s.shown_box("Warning")
    text = s.box_text(box)
    assert text == "The board says: : w1 3 ;  ALREADY DEFINED\n\n" + QUESTION, repr(text)
    assert s.buttons_of(box) == ["No", "Yes", "Yes to all"], s.buttons_of(box)
    s.click(s.button(box, "Yes to all"))
    # A second box would hold the upload until it is answered.
    s.wait_text(panel2, lambda t: t == "All text send to processor", "the upload to run to its end", timeout=30)
    assert read(record) == b"\r\rzork\r" + SENT, read(record)
    # Each complaint is noted, the last line's too, before the upload's end.
    got = s.items(lines)
    end = max(i for i, l in enumerate(got) if l.endswith(" Sourcefile parsing completed"))
    assert [l.split(" ", 1)[1] for l in got[end - 7:end]] == [
        "Warning during compile", "Complaint at %s line 3: : w1 3 ;" % main_fs,
        "Warning during compile", "Complaint at %s line 4: : w2 4 ;" % main_fs,
        "Warning during compile", "Complaint at %s line 6: : w3 6 ;" % main_fs,
        got[end - 1].split(" ", 1)[1]], got
    time.sleep(0.5)
    assert not s.shown_windows("Warning"), "a box after Yes to all"
    assert warnings() == 4, got

    # "Ask about complaints outside an upload" unchecked with the pointer: a typo at the
    # prompt is shown and logged, and no box takes the keys from the pane.
    s.activate("Korvexterm")
    s.choose(main, "Terminal-SetUp", "Ask about complaints outside an upload")
    s.wait_for("the choice stored",
               lambda: s.user_keys().get("Complaints", {}).get("AskOutsideUpload") in ("0", "false", "False"))
    s.focus(pane)
    s.key("ctrl+End")  # Enter sends the caret's line
    s.type("zork")
    s.key("Return")
    s.wait_text(pane, lambda t: t.count("zork zork ?\n") == 2, "the second complaint in the pane")
    s.wait_for("the complaint logged", lambda: warnings() == 5)
    s.type("7 .")
    s.key("Return")
    s.wait_for("the next line at the board", lambda: read(record).endswith(b"zork\r7 .\r"))
    s.wait_text(pane, lambda t: t.endswith("zork zork ?\n7 . 7  ok<#,ram> \n"), "the board's answer in the pane")
    time.sleep(0.5)
    assert not s.shown_windows("Warning"), "a box for a complaint at the prompt"

    # The next upload asks again (and still does with the setting off): "No" stops it.
    s.activate("SourceFile")
    s.click(s.button(source, "Send all text to processor"))
    box = s.shown_box("Warning")
    assert s.buttons_of(box) == ["No", "Yes", "Yes to all"], s.buttons_of(box)
    # Every definition of the file is known by now: its first line is complained about.
    assert s.box_text(box) == "The board says: : w1 1 ;  ALREADY DEFINED\n\n" + QUESTION, s.box_text(box)
    s.click(s.button(box, "No"))
    s.wait_text(panel2, lambda t: t == "Upload CANCELED!", "the upload stopped", timeout=30)
    assert read(record).endswith(b"7 .\r: w1 1 ;\r"), read(record)


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
