/*
 * Checks the editor's text against the words the board knows and offers this in a menu, a status
 * bar label and a question before an upload. The word list comes from the file kept for the board
 * type, or from the board itself: CheckWords1Click() sends the word-list command, wordsReceived()
 * gathers the answer and finishReading() saves it. Both ways end in setBoardWords(), which hands
 * the list to the highlighter and refreshes the label. The highlighter holds the unknown words
 * that the label counts and confirmUpload() asks about.
 */
#include "source/EditorChecks.h"

#include "common/Asker.h"
#include "common/Bytes.h"
#include "common/Errors.h"
#include "common/Handler.h"
#include "platform/SettingsStore.h"
#include "session/BoardSession.h"
#include "source/CodeEditor.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextBlock>

namespace {

// The editor's check items in the user keys.
const QByteArray kKey = "Editor";

QString countText(int count)
{
    return count == 1 ? QStringLiteral("1 word the board does not know")
                      : QStringLiteral("%1 words the board does not know").arg(count);
}

}

// The file name and the upload state are asked for through the two functions at the moment they
// are needed, so no copy here can go stale.
EditorChecks::EditorChecks(QMainWindow *window, CodeEditor *editor, BoardSession *session,
                           std::function<QByteArray()> fileName, std::function<bool()> uploading)
    : QObject(window), m_window(window), m_editor(editor), m_session(session), m_fileName(std::move(fileName)),
      m_uploading(std::move(uploading))
{
    m_highlighter = new ForthHighlighter(editor->document());
    m_highlighter->setPalette(editor->palette());
    connect(editor, &CodeEditor::paletteChanged, this, [this] { m_highlighter->setPalette(m_editor->palette()); });
    connect(m_highlighter, &ForthHighlighter::unknownCountChanged, this, &EditorChecks::showCount);
    // The text's include names are looked up beside its file, whichever it is now.
    connect(editor->document(), &QTextDocument::contentsChanged, this,
            [this] { m_highlighter->setFileName(m_fileName()); });

    QMenu *menu = window->menuBar()->addMenu(QStringLiteral("E&ditor"));
    menu->menuAction()->setObjectName(QStringLiteral("Editor1"));
    auto item = [&](const QString &caption, const char *name, bool checkable) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        return a;
    };
    // The editor's own action is put in the menu, so the menu item and the editor's Ctrl+L are one
    // and the same.
    GoToLine1 = editor->goToLineAction();
    GoToLine1->setObjectName(QStringLiteral("GoToLine1"));
    menu->addAction(GoToLine1);
    menu->addSeparator();
    Colours1 = item(QStringLiteral("&Colours"), "Colours1", true);
    LineNumbers1 = item(QStringLiteral("&Line numbers"), "LineNumbers1", true);
    UnknownWords1 = item(QStringLiteral("&Mark words the board does not know"), "UnknownWords1", true);
    AskBeforeUpload1 = item(QStringLiteral("&Ask before uploading words the board does not know"), "AskBeforeUpload1", true);
    menu->addSeparator();
    CheckWords1 = item(QStringLiteral("C&heck words against the board"), "CheckWords1", false);

    // The saved states are set before the toggled signals are connected. Otherwise the first
    // setChecked() that changes an item would run store(), which writes all four keys, while the
    // later items were not yet read.
    const Settings::UserKeys keys;
    Colours1->setChecked(keys.readBool(kKey, "Colours", true));
    LineNumbers1->setChecked(keys.readBool(kKey, "LineNumbers", true));
    UnknownWords1->setChecked(keys.readBool(kKey, "UnknownWords", true));
    AskBeforeUpload1->setChecked(keys.readBool(kKey, "AskBeforeUpload", false));
    m_highlighter->setColoursShown(Colours1->isChecked());
    m_highlighter->setUnknownShown(UnknownWords1->isChecked());
    editor->setLineNumbersShown(LineNumbers1->isChecked());

    connect(Colours1, &QAction::toggled, this, [this](bool on) {
        m_highlighter->setColoursShown(on);
        for (const auto &h : m_viewHighlighters)
            if (h) h->setColoursShown(on);
        store();
    });
    connect(LineNumbers1, &QAction::toggled, this, [this](bool on) {
        m_editor->setLineNumbersShown(on);
        store();
    });
    connect(UnknownWords1, &QAction::toggled, this, [this](bool on) {
        m_highlighter->setUnknownShown(on);
        // The count itself has not changed, but showCount() also looks at this item and has to
        // blank or refill the label.
        showCount(m_highlighter->unknownCount());
        store();
    });
    connect(AskBeforeUpload1, &QAction::toggled, this, [this] { store(); });
    // CheckWords1Click() throws again when sending fails; guarded() stands between that and Qt's
    // signal delivery, which exceptions must not pass through.
    connect(CheckWords1, &QAction::triggered, this, [this] { guarded([&] { CheckWords1Click(); }); });

    lbUnknownWords = new QLabel;
    lbUnknownWords->setObjectName(QStringLiteral("lbUnknownWords"));
    lbUnknownWords->setAccessibleDescription(QStringLiteral("lbUnknownWords"));
    window->statusBar()->addPermanentWidget(lbUnknownWords);

    // Two limits on one reading: m_quiet starts again with each chunk that leaves the answer
    // incomplete and so measures silence, while m_timeout runs once from the start and also ends
    // an answer that keeps trickling in.
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kWordsQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { finishReading(false); });
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kWordsTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finishReading(false); });

    // The words of a listing made meanwhile (in the Words window, or for another board
    // type) are taken when the window comes to the front.
    window->installEventFilter(this);
    // Comes last, because it ends in showCount(), which needs the label and the menu items.
    refreshBoardWords();
}

void EditorChecks::store()
{
    Settings::UserKeys keys;
    keys.writeBool(kKey, "Colours", Colours1->isChecked());
    keys.writeBool(kKey, "LineNumbers", LineNumbers1->isChecked());
    keys.writeBool(kKey, "UnknownWords", UnknownWords1->isChecked());
    keys.writeBool(kKey, "AskBeforeUpload", AskBeforeUpload1->isChecked());
}

// Only listens: the event always goes on to the base class, so the window still gets it.
bool EditorChecks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show))
        refreshBoardWords();
    return QObject::eventFilter(watched, event);
}

void EditorChecks::refreshBoardWords()
{
    const BoardType &type = m_session->boardType();
    const QDateTime saved = BoardWords::savedAt(type);
    // Runs at each activation of the window, so an unchanged file is not read again. With no file
    // the time is invalid, and two invalid times compare equal.
    if (m_wordsType == type.id && saved == m_wordsSavedAt) return;
    // Type and time are noted before loading. A file that cannot be read is thus reported once and
    // not at every activation, and one rewritten during the load shows a newer time at the next
    // call.
    m_wordsType = type.id;
    m_wordsSavedAt = saved;
    QString error;
    const QList<QByteArray> words = BoardWords::load(type, &error);
    if (!error.isEmpty()) emit logMessage(" " + error.toLocal8Bit());
    setBoardWords(words);
}

void EditorChecks::setBoardWords(const QList<QByteArray> &words)
{
    m_highlighter->setBoardWords(words, BoardWords::caseRule(m_session->boardType()));
    showCount(m_highlighter->unknownCount());
}

void EditorChecks::showCount(int count)
{
    // Without a word list nothing can be said about the text, so the label stays empty instead of
    // claiming that all words are known.
    if (!m_highlighter->check().hasBoardWords() || !UnknownWords1->isChecked())
        lbUnknownWords->clear();
    else
        lbUnknownWords->setText(count == 0 ? QStringLiteral("All words known to the board") : countText(count));
}

// Include views get colours but no unknown-word marks, and the directive rules of an include file,
// where the clear-screen text counts only at the start of a line. The highlighter joins the list
// so that later switches of the colours reach it; null entries are dropped on the way.
void EditorChecks::attachIncludeView(QPlainTextEdit *view)
{
    auto *h = new ForthHighlighter(view->document(), Directives::Context::IncludeFile);
    h->setPalette(view->palette());
    h->setUnknownShown(false);
    h->setColoursShown(Colours1->isChecked());
    if (auto *code = qobject_cast<CodeEditor *>(view)) code->setLineNumbersShown(LineNumbers1->isChecked());
    m_viewHighlighters.append(h);
    m_viewHighlighters.removeAll(nullptr);
}

void EditorChecks::CheckWords1Click()
{
    if (m_reading) return;
    if (m_uploading()) {
        Asker::warning(QStringLiteral("An upload is running: check the words against the board when it has ended."));
        return;
    }
    if (!m_session->serialOpen()) {
        Asker::warning(QStringLiteral("The serial port is closed: choose \"Serial Connect\" in the main window first. "
                                      "The words of the last \"Words\" listing of this board type are checked meanwhile."));
        return;
    }
    // Everything that takes in the answer is ready before the command goes out, so no early chunk
    // is missed and a failed send finds a state that finishReading() can undo.
    m_reading = true;
    m_reply.clear();
    CheckWords1->setEnabled(false);
    m_receiving = connect(m_session, &BoardSession::received, this, &EditorChecks::wordsReceived);
    m_timeout.start();
    m_quiet.start();
    try {
        m_session->sendBytes(m_session->boardType().wordsCommand);
    } catch (...) {
        // Takes back the connection, the timers and the disabled menu item before the error goes
        // on to the caller; otherwise m_reading would stay set and block the next check.
        finishReading(false);
        throw;
    }
}

void EditorChecks::wordsReceived(const QByteArray &chunk)
{
    // Bounded: a board that floods the line is no word list.
    if (m_reply.size() < 4 * 1024 * 1024) m_reply += chunk;
    // The whole reply is tested each time, not the chunk alone, because a prompt can be split: "
    // ok<#,r" may end one chunk and "am>" begin the next.
    if (BoardWords::replyComplete(m_reply, m_session->boardType()))
        finishReading(true);
    else
        m_quiet.start();
}

// Reached from the prompt, from either timer and from a failed send; the first one clears
// m_reading and any later call returns at once. An answer without a closing prompt is still used
// for the words it holds.
void EditorChecks::finishReading(bool complete)
{
    if (!m_reading) return;
    m_reading = false;
    disconnect(m_receiving);
    m_quiet.stop();
    m_timeout.stop();
    CheckWords1->setEnabled(true);
    const BoardType &type = m_session->boardType();
    const QList<QByteArray> words = BoardWords::fromReply(m_reply, type);
    m_reply.clear();
    // An empty answer leaves the saved file and the words in use as they were.
    if (words.isEmpty()) {
        Asker::warning(QStringLiteral("The board sent no words in answer to \"%1\": is it running its Forth, and is the "
                                      "processor type right?")
                           .arg(QString::fromLatin1(type.wordsCommand.trimmed())));
        return;
    }
    // The new file time is noted along with the save, so the next activation of the window does
    // not read back the file just written. If save() throws, both notes keep their old values.
    guarded([&] {
        BoardWords::save(type, words);
        m_wordsType = type.id;
        m_wordsSavedAt = BoardWords::savedAt(type);
    });
    emit logMessage(" " + QByteArray::number(words.size()) + " words of the board read" +
                    (complete ? QByteArray() : QByteArray(" (the list did not end with a prompt)")));
    setBoardWords(words);
}

// Returns true when the upload may go on. Both lines are counted from 1 and belong to the range.
// No question is asked when either menu item is off or when no unknown word lies in the range.
bool EditorChecks::confirmUpload(int firstLine, int lastLine)
{
    if (!AskBeforeUpload1->isChecked() || !UnknownWords1->isChecked()) return true;
    // The order matters: first the latest word list, then settle(), and only then is
    // unknownWords() read, so that the question rests on the current list.
    refreshBoardWords();
    m_highlighter->settle();
    QList<WordCheck::Unknown> found;
    for (const WordCheck::Unknown &u : m_highlighter->unknownWords())
        if (u.line >= firstLine && u.line <= lastLine) found.append(u);
    if (found.isEmpty()) return true;
    QString text = QStringLiteral("%1 in the text to upload:\n").arg(countText(int(found.size())));
    // The heading counts all the words found, but only the first kNamedInQuestion are named, which
    // keeps the question short; the dots stand for the rest.
    for (int i = 0; i < found.size() && i < kNamedInQuestion; ++i)
        text += QStringLiteral("\nline %1: %2").arg(found.at(i).line).arg(bytesToText(found.at(i).word));
    if (found.size() > kNamedInQuestion) text += QStringLiteral("\n...");
    text += QStringLiteral("\n\nUpload anyway?");
    const int choice = Asker::choose(QStringLiteral("Words the board does not know"), text,
                                     {QStringLiteral("Upload anyway"), QStringLiteral("Cancel"),
                                      QStringLiteral("Go to the first")},
                                     1);
    // Only the first button lets the upload go on; every other outcome returns false.
    if (choice == 0) return true;
    if (choice == 2) {
        const WordCheck::Unknown &first = found.first();
        QTextCursor c(m_editor->document()->findBlockByNumber(first.line - 1));
        c.setPosition(c.block().position() + first.column);
        c.setPosition(c.block().position() + first.column + int(first.word.size()), QTextCursor::KeepAnchor);
        m_editor->setTextCursor(c);
        m_editor->centerCursor();
        m_editor->setFocus();
    }
    return false;
}
