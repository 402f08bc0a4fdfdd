"""Closing the main window ends the program, with tool windows open: Log and Fkeys, Log and
Help, Help and WEBlinks, each time Alt+F4 to the window manager on the main window ends the
process at once. The tool windows' own close handlers do not run at the end: a macro typed
into the open Fkeys window and a WEBlinks window left open write no files, and an Fkeys
window whose macro file cannot be written (F6.txt is a folder) opens no box."""
import os
import sys

import korvex_e2e

DATA = lambda: os.path.join(os.environ["XDG_DATA_HOME"], "Korvexterm")


def closes_with(s, tools, before_close=None):
    app = s.start_app()
    main = s.window("Korvexterm")
    s.wait_for("the main window on the screen", lambda: s.showing(main))
    for menu, caption in tools:
        s.activate("Korvexterm")  # in front of the tool window opened before, which may cover the menu bar
        s.choose(main, menu)
        w = s.window(caption)
        s.wait_for(caption + " on the screen", lambda: s.showing(w))
    if before_close:
        before_close()
    s.close_window("Korvexterm")
    rc = app.wait(timeout=20)
    assert rc == 0, rc


def test(s):
    closes_with(s, [("Log", "LOG"), ("Fkeys", "Fkeys")])
    closes_with(s, [("Log", "LOG"), ("Help", "Help FlashForth GLOSSARY")])
    closes_with(s, [("Help", "Help FlashForth GLOSSARY"), ("WEBlinks", "WEBlinks")])

    # Nothing the tool windows would write at their own close is written at the end.
    os.makedirs(DATA(), exist_ok=True)
    for name in os.listdir(DATA()):
        if name.startswith("F") and name.endswith(".txt") or name == "WEBlinks.txt":
            os.remove(os.path.join(DATA(), name))

    def type_a_macro():
        # Made a folder while the program runs: the Fkeys window's own close could not save.
        os.makedirs(os.path.join(DATA(), "F6.txt"))
        fkeys = s.window("Fkeys")
        s.click(s.by_description(fkeys, "Edit1"))
        s.type("1 2 + .")

    closes_with(s, [("Fkeys", "Fkeys"), ("WEBlinks", "WEBlinks")], type_a_macro)
    left = sorted(os.listdir(DATA()))
    assert "F1.txt" not in left and "WEBlinks.txt" not in left, left


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test))
