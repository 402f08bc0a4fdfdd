"""The source window's keys under a window manager: Alt+F and Alt+E open its File and
Search menus without typing into the editor; Ctrl+F puts the keyboard into the search
box, Enter finds the first match and Ctrl+G the next; Ctrl+S asks "Save current source in
this/same file?" about the file shown, and Yes writes the edited text; Ctrl+O opens the open
dialog, and the file chosen in it by typing its name is shown in the editor."""
import os
import sys

import korvex_e2e
from korvex_e2e import read

SOURCE = b"\\ a small file\r\n1 drop\r\n2 drop\r\n3 drop\r\n"


def test(s):
    here = s.write_project({"keys.fs": SOURCE, "other.fs": b": other 42 ;\r\n"})
    keys_fs = os.path.join(here, "keys.fs")
    other_fs = os.path.join(here, "other.fs")
    s.write_recent_files(keys_fs)

    s.start_app()
    main = s.window("Korvexterm")
    source = s.open_in_source_window(main, keys_fs)
    panel1 = s.by_description(source, "StatusBar1 panel 1")
    editor = s.by_description(source, "Memo1")
    search = s.by_description(source, "Edit1")
    focused = korvex_e2e.pyatspi.STATE_FOCUSED

    # Alt+F and Alt+E open the window's File and Search menus, and type nothing into the editor.
    s.focus(editor)
    for keys, caption in (("alt+f", "Open a source/text file"), ("alt+e", "Find next")):
        item = s.menu_item(source, caption)
        s.key(keys)
        s.wait_for("the menu of " + caption, lambda: s.showing(item))
        s.key("Escape", "Escape")
        s.wait_for("the menu closed", lambda: not s.showing(item))
    s.wait_for("the editor's keyboard back", lambda: editor.getState().contains(korvex_e2e.pyatspi.STATE_FOCUSED))
    assert s.text_of(editor) == SOURCE.decode().replace("\r\n", "\n"), repr(s.text_of(editor))

    # Ctrl+F from the editor: the search box has the keys; Enter, then Ctrl+G (F3 is a macro key).
    s.key("ctrl+f")
    s.wait_for("the keyboard in the search box", lambda: search.getState().contains(focused))
    s.type("drop")
    s.key("Return")
    text = s.text_of(editor)
    first = text.index("drop")
    second = text.index("drop", first + 1)
    third = text.index("drop", second + 1)
    s.wait_for("the first match selected", lambda: s.selection(editor) == (first, first + 4))
    s.key("ctrl+g")
    s.wait_for("the next match selected", lambda: s.selection(editor) == (second, second + 4))
    s.key("ctrl+g")
    s.wait_for("the match after it selected", lambda: s.selection(editor) == (third, third + 4))
    assert s.text_of(search) == "drop", s.text_of(search)  # neither key typed into it

    # An edit, then Ctrl+S: the question names the file; Yes writes it.
    s.key("ctrl+End")
    s.type("4 drop")
    s.key("ctrl+s")
    box = s.shown_box("Save current source in this/same file?")
    assert s.box_text(box) == keys_fs, s.box_text(box)
    s.click(s.button(box, "Yes"))
    s.wait_for("the file saved", lambda: read(keys_fs) == SOURCE + b"4 drop\r\n")

    # Ctrl+O: the open dialog; a name typed and Return open that file.
    s.activate("SourceFile")
    s.focus(editor)
    s.key("ctrl+o")
    s.wait_for("the open dialog", lambda: next(
        (w for w in s.shown_windows(role=korvex_e2e.pyatspi.ROLE_DIALOG)
         if s.find(w, lambda n: n.name == "File name:" or n.name == "Look in:")), None))
    s.type(other_fs)
    s.key("Return")
    s.wait_text(panel1, lambda t: t == other_fs, "the chosen file named")
    s.wait_text(editor, lambda t: t.startswith(": other 42 ;"), "the chosen file in the editor")
    s.wait_for("the dialog closed", lambda: not s.shown_windows(role=korvex_e2e.pyatspi.ROLE_DIALOG))


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
