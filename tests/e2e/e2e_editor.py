"""The source editor against a simulated FlashForth board: "Words" lists the board's words
(and keeps them for the editor); a misspelt word typed into the source window with the
keyboard is underlined in red on the screen and counted in the status bar, a known word
is not; putting the word right takes both away."""
import sys

import korvex_e2e
from korvex_e2e import read


def reddish(pixels):
    return sum(1 for r, g, b in pixels if r > 140 and g < 100 and b < 100 and r - max(g, b) > 80)


def under(s, editor, first, last):
    """The pixels of the lower half of characters first to last of the editor's first line
    and a little below it, where an underline is drawn."""
    import pyatspi
    t = editor.queryText()
    x0, y, _, h = t.getCharacterExtents(first, pyatspi.DESKTOP_COORDS)
    x1, _, w1, _ = t.getCharacterExtents(last, pyatspi.DESKTOP_COORDS)
    return s.pixels(x0, y + h // 2, x1 + w1 - x0, h // 2 + 4)


def test(s):
    path, record = s.wire_board("arduino")
    s.start_app()
    main = s.window("Korvexterm")
    pane = s.by_description(main, "Memo1")
    s.press(s.menu_item(main, "Serial Connect"))
    s.wait_text(pane, lambda t: t.count("ok<#,ram>") == 2, "the replies to the connect")
    s.click(s.menu_item(main, "Words"))
    s.wait_for("the words command at the board", lambda: read(record) == b"\r\rwords \r")
    words = s.window("Words (alphabetically sorted)")
    listing = s.by_description(words, "ListBox1")
    s.wait_for("the listing", lambda: listing.childCount > 150)

    s.activate("Korvexterm")
    s.click(s.button(main, "Show Sourcefile window"))
    source = s.window("SourceFile")
    editor = s.by_description(source, "Memo1")
    count = s.by_description(source, "lbUnknownWords")
    s.focus(editor)
    s.type("dup dorp drop")
    s.wait_text(editor, lambda t: t == "dup dorp drop", "the typed line")
    s.wait_text(count, lambda t: t == "1 word the board does not know", "the count of unknown words")
    s.wait_for("the red underline under dorp", lambda: reddish(under(s, editor, 4, 7)) >= 6)
    assert reddish(under(s, editor, 0, 2)) == 0, "dup is a word of the board"
    assert reddish(under(s, editor, 9, 12)) == 0, "drop is a word of the board"

    # Put it right: "dorp" becomes "drop".
    s.key("Home")
    for _ in range(5):
        s.key("Right")
    s.key("Delete", "Delete")
    s.type("ro")
    s.wait_text(editor, lambda t: t == "dup drop drop", "the word put right")
    s.wait_text(count, lambda t: t == "All words known to the board", "no unknown word left")
    s.wait_for("no red underline", lambda: reddish(under(s, editor, 0, 12)) == 0)
    assert read(record) == b"\r\rwords \r", "nothing more went to the board"


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
