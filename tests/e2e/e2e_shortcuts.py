"""The main window by the keyboard alone, under a window manager: Alt+F opens the File menu
and Alt+P the Processor-Type menu, neither typing a letter into the pane nor sending one to
the board; F10 opens the menu bar (Right goes on to the next menu); after each, Escape twice
gives the keys back to the pane, where the next line is typed and sent. With the Fkeys
window open, F2 in the main window sends that window's F2 macro to the board (F1 to F8 stay
the macros'); Ctrl+Q ends the program, once the question about an edit in the source
editor is answered (Cancel keeps it running)."""
import sys

import korvex_e2e
from korvex_e2e import read


def test(s):
    path, record = s.wire_board("arduino")
    app = s.start_app()
    main = s.window("Korvexterm")
    s.choose(main, "Serial Connect")
    s.wait_for("the connect bytes", lambda: read(record) == b"\r\r")
    pane = s.by_description(main, "Memo1")
    s.wait_text(pane, lambda t: t.endswith("ok<#,ram> \n"), "the board's prompts in the pane")
    s.focus(pane)
    s.key("ctrl+End")

    exit_item = s.menu_item(main, "Exit")
    arduino = s.menu_item(main, "Arduino FlashForth")
    assert not s.showing(exit_item) and not s.showing(arduino)

    sent = b"\r\r"

    def opens(keys, item, what, n, then=None):
        """The keys open the menu holding `item`; Escape closes it, a second Escape leaves the
        menu bar, and what is typed then is the pane's again: nothing of the keys themselves."""
        nonlocal sent
        shown = s.text_of(pane)
        s.key(keys)
        s.wait_for(what, lambda: s.showing(item))
        if then:
            item = then()
        s.key("Escape")
        s.wait_for(what + " closed", lambda: not s.showing(item))
        s.key("Escape")
        assert s.text_of(pane) == shown, repr(s.text_of(pane)[len(shown) - 20:])
        s.type("%d ." % n)
        s.key("Return")
        sent += b"%d .\r" % n
        s.wait_for("the line typed after " + what + " at the board", lambda: read(record) == sent)
        s.wait_text(pane, lambda t: t.endswith("%d . %d  ok<#,ram> \n" % (n, n)), "the board's answer")

    opens("alt+f", exit_item, "the File menu", 1)
    opens("alt+p", arduino, "the Processor-Type menu", 2)
    def to_the_next_menu():
        # Right goes on to the next menu, as in the menus Alt opens.
        font = s.menu_item(main, "Font Selction")
        s.key("Right")
        s.wait_for("the Terminal-SetUp menu", lambda: s.showing(font) and not s.showing(exit_item))
        return font

    opens("F10", exit_item, "the menu bar's first menu", 3, to_the_next_menu)

    # F2 in the main window sends the Fkeys window's F2 macro.
    s.choose(main, "Fkeys")
    fkeys = s.window("Fkeys")
    s.activate("Fkeys")
    s.focus(s.by_description(fkeys, "Edit2"))
    s.type("2 3 + .")
    s.activate("Korvexterm")
    s.focus(pane)
    s.key("F2")
    s.wait_for("the macro at the board", lambda: read(record) == sent + b"2 3 + .\r")
    s.wait_text(pane, lambda t: "2 3 + . 5  ok<#,ram>" in t, "the macro's answer in the pane")

    # Ctrl+Q is Exit: with text typed into the source editor it first asks; Cancel keeps
    # the program, Discard ends it, with its tool window open.
    s.click(s.button(main, "Show Sourcefile window"))
    source = s.window("SourceFile")
    s.activate("SourceFile")
    s.focus(s.by_description(source, "Memo1"))
    s.type(": kept 1 ;")
    s.activate("Korvexterm")
    s.key("ctrl+q")

    def question():
        return next(iter(s.shown_windows("SourceFile", role=korvex_e2e.pyatspi.ROLE_ALERT)), None)
    box = s.wait_for("the question about the edit", question)
    assert s.box_text(box) == "Save changes to Untitled?", s.box_text(box)
    s.click(s.button(box, "Cancel"))
    s.wait_for("the question answered", lambda: question() is None)
    assert app.poll() is None, "the program ended after Cancel"
    s.activate("Korvexterm")
    s.key("ctrl+q")
    s.click(s.button(s.wait_for("the question again", question), "Discard"))
    rc = app.wait(timeout=20)
    assert rc == 0, rc


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
