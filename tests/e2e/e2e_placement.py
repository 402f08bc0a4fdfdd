"""Window placement under a window manager, on a 1400 by 1000 screen. The default
placement (1200 wide at 300) is moved onto the screen; windows dragged by their title
bars come back where they were left, to the pixel, over three restarts; a stored frame
corner of (4, 5) puts the frame there (title bar on the screen); placements far off the
screen in the user keys come back on it."""
import sys

import korvex_e2e

SCREEN = (1400, 1000)


def on_screen(frame):
    x, y, w, h = frame
    return 0 <= x and 0 <= y and x + w <= SCREEN[0] and y + h <= SCREEN[1]


def run(s, move=None):
    """One start: both windows shown, optionally dragged; closed with the window
    manager's close key. Returns the frames as they were shown."""
    app = s.start_app()
    main = s.window("Korvexterm")
    s.wait_for("the main window on the screen", lambda: s.showing(main))
    s.click(s.button(main, "Show Sourcefile window"))
    source = s.window("SourceFile")
    s.wait_for("the source window on the screen", lambda: s.showing(source))
    if move:  # the source window first: it lies in front, over the main window's title bar
        s.drag_title("SourceFile", *move[1])
        s.drag_title("Korvexterm", *move[0])
    frames = (s.frame("Korvexterm"), s.frame("SourceFile"))
    # Closed and shown again in the same run, the source window comes back where it was.
    s.close_window("SourceFile")
    s.wait_for("the source window closed", lambda: not s.showing(source))
    s.click(s.button(main, "Show Sourcefile window"))
    s.wait_for("the source window back", lambda: s.showing(source))
    assert s.frame("SourceFile") == frames[1], (s.frame("SourceFile"), frames[1])
    s.close_window("Korvexterm")
    app.wait(timeout=20)
    return frames


def test(s):
    (main, _), (source, _) = run(s)
    assert on_screen(main), ("the default placement runs off the screen", main)
    assert main[0] + main[2] == SCREEN[0] and main[1] == 300, main  # moved left just enough
    assert source[:2] == (350, 350), source

    # Dragged, then three starts in a row: each shows both windows where the last left them.
    before = run(s, move=[(-150, -200), (-300, 100)])
    for _ in range(3):
        again = run(s)
        assert again == before, (again, before)
        before = again
    keys = s.user_keys()
    (main, client), _ = before
    assert (int(keys["Window"]["Left"]), int(keys["Window"]["Top"])) == main[:2], keys["Window"]
    assert (int(keys["Window"]["Width"]), int(keys["Window"]["Height"])) == client[2:], keys["Window"]

    # A frame stored at (4, 5): there it is, and the window inside it below the title bar.
    s.write_user_keys(b"[Window]\r\nLeft=4\r\nTop=5\r\nWidth=900\r\nHeight=400\r\n")
    (main, client), _ = run(s)
    assert main[:2] == (4, 5) and client[2:] == (900, 400) and client[1] > 5, (main, client)

    # Far off the screen, and larger than it: back on the screen.
    s.write_user_keys(b"[Window]\r\nLeft=-2147483648\r\nTop=-2147483648\r\nWidth=2147483647\r\nHeight=2147483647\r\n"
                     b"[Source]\r\nLeft=2147483647\r\nTop=-2147483648\r\nWidth=950\r\nHeight=-2147483648\r\n")
    (main, _), (source, _) = run(s)
    assert on_screen(main), main
    assert on_screen(source), source


if __name__ == "__main__":
    sys.exit(korvex_e2e.run(test, screen=SCREEN))
