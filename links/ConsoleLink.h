#pragma once
// The terminal's side of the link to the ANSI console program (console/README.md has the
// wire). Both local sockets live in the per-user runtime folder (Paths::runtimeDir()):
//   "KorvextermANSIconsole"  the console listens: connectable exactly while it runs;
//                            the byte 'R' asks it to restore and raise its window.
//   "Korvexterm"             we listen: one typed line per connection, acknowledged
//                            with one byte once it has been handled.
//   "Korvexterm.lock"        who listens: of several Korvexterms, the one that holds it;
//                            the others wait and take over when it goes.
// Display text goes to the console over TCP 127.0.0.1:6800, one connection per text,
// which we keep open until the console has closed its end (it checks who we are).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// True while the console program runs (its window exists).
bool ANSIconsoleExists();
// Mirrors a text to the console: every CR removed, one connection per call. On any
// failure the warning text is shown in a "Warning" box and the text is dropped.
void SendToANSIconsole(const QByteArray &text, const QString &warning);

// The "Win10-ANSI-Console" command with the console program looked for in `programDir`:
// a running console is asked to restore and raise its window; otherwise the program
// KorvextermANSIconsole in that folder is started in the user's terminal emulator, or
// the "not found" warning is shown.
void OpenANSIconsole(const QString &programDir);
// How `program` is started in the user's terminal emulator: $TERMINAL when set (split
// like a shell command line), else x-terminal-emulator, else xterm, then "-e program".
// xterm and its wrappers get the resources that let the console restore and raise its
// window, and allow no other window operation.
QStringList ConsoleTerminalCommand(const QString &program);

class QLocalServer;
class WaitableLock;

// Takes the console's typed lines: lineTyped runs for each (lpData: the line, LF, NUL),
// and the console gets its acknowledgement once the connected handlers have run.
// One Korvexterm of the user takes them at a time: the first started; when it ends,
// one of those still running takes over at once.
class ConsoleLineListener : public QObject {
    Q_OBJECT
public:
    explicit ConsoleLineListener(QObject *parent = nullptr);
    ~ConsoleLineListener() override;
    // Listens now or, while another Korvexterm takes the lines, as soon as that one has
    // gone. False when the runtime folder is not safe or its lock cannot be used.
    bool listen();
    // True while the lines come to this one.
    bool isListening() const { return m_server != nullptr; }

signals:
    void lineTyped(const QByteArray &lpData);

private:
    void startServer();

    WaitableLock *m_lock = nullptr;
    QLocalServer *m_server = nullptr;
};
