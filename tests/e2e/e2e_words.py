"""The words list against a simulated FlashForth board: "Words" clicked on the menu bar
with the pointer lists the board's reply to `words`, every word of it, sorted without
regard to case; a double click on a word puts it into the pane."""
import sys

import korvex_e2e
from korvex_e2e import read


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
    got = s.items(listing)
    # Every word of the reply the pane shows, each as often as it came, nothing more.
    text = s.text_of(pane).replace("\r", "")
    reply = text[text.index("words "):].split()
    assert sorted(got) == sorted(reply), (len(got), len(reply), set(got) ^ set(reply))
    # Sorted without regard to case: the words made of letters alone are in
    # alphabetical order, whatever their case.
    letters = [w.lower() for w in got if w.isascii() and w.isalpha()]
    assert len(letters) > 50 and letters == sorted(letters), letters
    assert "Fcy" in got and got.index("Fcy") < got.index("find") < got.index("flash"), got
    # A double click with the pointer puts the word into the pane, with a blank after it.
    target = listing.getChildAtIndex(2)
    word = target.name
    s.wait_for(word + " on the screen", lambda: s.showing(target))
    x, y, w, h = s.extents(target)
    s.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "--repeat", "2", "--delay", "80", "1")
    s.wait_text(pane, lambda t: t.endswith("\n" + word + " "), "the word at the end of the pane")
    assert read(record) == b"\r\rwords \r", "picking sends nothing"


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
