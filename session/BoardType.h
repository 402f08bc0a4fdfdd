#pragma once
// Everything that differs between the boards, as one row per board type. Code that needs to
// know how a board behaves asks its row; nothing branches on a type's name. A new board type
// is a new row in BoardType.cpp (and its tests).
#include "session/ReplyRule.h"

#include <QByteArray>
#include <QString>

#include <deque>

namespace Settings {
class UserKeys;
}

// How the board's `words` listing is laid out.
enum class WordsFormat {
    Blanks,       // names separated by blanks and line ends (FlashForth, ESP32Forth)
    NamedEntries, // one entry a line, the name after "Name: " (Mecrisp-Stellaris)
};

struct BoardType {
    // korvex-upload's --type and the tests' name of the row.
    const char *id;
    // The processor-type menu: the item's caption and object name.
    const char *caption;
    const char *actionName;
    // The MCUtype key of the user keys, and its value when the key is missing.
    const char *storeKey;
    bool storeDefault;
    // Status panel 7 while the type is chosen.
    const char *panelText;

    // What ends a line sent to the board.
    QByteArray lineEnd;
    // What "Serial Connect" sends to wake the board's prompt.
    QByteArray connectWake;
    // How a reply ends, and whether the board marks every complaint with a NAK (which is
    // then no character to show).
    ReplyRule::Dialect dialect;
    bool nakMarksErrors;
    // The board colours its text and moves the cursor: the escape filter runs on the pane's
    // text, and Esc in the pane is sent.
    bool escapeFilter;
    bool sendsEscKey;
    // The board takes what is typed key by key: the command line shows, every key in the pane
    // goes to the board at once (Enter as the line end), and text an input method composes too.
    bool commandLine;
    // A chunk holding a backspace is the board's line editing: shown byte by byte.
    bool backspaceEcho;
    // The board's own Telnet server and SD card (an SD-card command waits for the board's
    // prompt, found by the reply rule of its dialect).
    bool telnet;
    bool sdCard;
    // The word-list command and the layout of its answer.
    QByteArray wordsCommand;
    WordsFormat wordsFormat;
    // The board's own complaint texts, beside those every type shares: a line that ends with
    // one is a complaint (PaneText::endsLineWithComplaint).
    QList<QByteArray> complaintTexts;
    // The board finds a word whatever its case (the check of words against its list).
    bool wordsIgnoreCase;

    // The table, in menu order. A row once there stays where it is (the session keeps a
    // reference to the chosen one).
    static const std::deque<BoardType> &all();
    // Adds a row after the table's own, before the windows are made: how a test shows that
    // a new board type needs nothing but its row.
    static void add(const BoardType &row);
    // The row for korvex-upload's --type; nullptr for an unknown name.
    static const BoardType *byId(const QString &id);
    static QStringList ids();
    // The type the MCUtype keys choose: the last row whose key is set wins; nullptr when
    // none is set (no menu item checked; the board is then treated as the first row).
    static const BoardType *fromStores(const Settings::UserKeys &keys);
    // The first row: what a board of no chosen type is taken for.
    static const BoardType &fallback();

    int index() const; // in all()
    bool operator==(const BoardType &other) const { return QByteArray(id) == other.id; }
    bool operator!=(const BoardType &other) const { return !(*this == other); }
};
