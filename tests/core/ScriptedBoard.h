#pragma once
// A scripted board and window for the upload engine: every write is recorded, and the
// board answers each line from the event loop (as the receive path does) unless the
// script keeps it silent. The journal keeps the order of everything the engine did.
#include "common/SharedFlags.h"
#include "common/Tag.h"
#include "source/Directives.h"
#include "source/UploadEngine.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class ScriptedBoard : public UploadHost {
public:
    // The engine's two flag holders, as the program has them.
    ReplyHolder port;     // ReplyState
    QObject cancelButton; // Tag = CancelRequested

    // Window settings.
    bool esp32 = false;
    bool open = true;
    bool skip = true;
    bool accept = true;
    bool clearAtInclude = false;
    QByteArray fileName;

    // What the board does with a written line (terminator removed). Silent lines get no
    // reply; replyDelayMs > 0 answers later. onWrite runs after the write was recorded.
    std::function<bool(const QByteArray &line)> silent = [](const QByteArray &) { return false; };
    int replyDelayMs = 0;
    std::function<void(const QByteArray &line)> onWrite;
    std::function<void(int level)> onViewOpened;
    // How the device takes each write: by default all at once.
    std::function<void(std::function<void(bool all)>)> onWatchWrite;
    QByteArray failOn;           // writing this line fails
    bool closeWarningsAtOnce = true;

    // The engine's clock when a test hands it over (engine.setClock(board.clock())): it
    // stands still unless the test moves it; each answer moves it by answerMs(line).
    qint64 clockMs = 0;
    std::function<qint64(const QByteArray &line)> answerMs = [](const QByteArray &) { return qint64(0); };
    qint64 boxMs = 0; // how long the user takes to close a warning box or answer the silence question
    UploadProgress::Clock clock()
    {
        return [this] { return clockMs; };
    }

    // Records.
    QList<QByteArray> written;   // the bytes of each write
    QList<QByteArray> logs;
    QList<QByteArray> warnings;
    QList<QByteArray> journal;   // "sent X", "reply X", "log X", "warn X", "closed X", "level N", "open N X", "close N", "clear"
    QList<QPair<int, int>> progress;
    QList<QString> figures;      // the display text at each update of the figures
    QList<qint64> elapsed;       // and the upload's time then
    QList<int> levels;
    QList<bool> ended;
    QList<QPair<QByteArray, int>> reached; // lineReached(): the file and line the engine turned to
    int clears = 0;
    int repaints = 0;
    int writesWhileWarning = 0;
    int writesWhileInactive = 0;
    int writesInsideReceive = 0; // a line sent from within the reply's own Tag change
    int unplainInsideReceive = 0; // ... that was a directive, a log line or an end of file
    bool complaintWaiting = false; // the host's answer to mayWriteAtReply(): no while set
    bool inReceive = false;
    std::function<void()> pendingWarning; // when warnings are not closed at once
    // The silence question: each answer in turn (then Yes); the lines each question named.
    QList<bool> silenceAnswers;
    QList<int> silenceQuestions;
    bool silenceOpen = false;

    QList<QByteArray> sentLines() const
    {
        QList<QByteArray> out;
        for (const QByteArray &b : written)
            out.append(b.left(b.size() - 1));
        return out;
    }

    QByteArray boardLineEnd() const override { return esp32 ? "\n" : "\r"; }
    bool portOpen() const override { return open; }
    bool writeToPort(const QByteArray &bytes, QString *error) override
    {
        const QByteArray line = bytes.left(bytes.size() - 1);
        if (!failOn.isNull() && line == failOn) {
            *error = QStringLiteral("device gone");
            return false;
        }
        written.append(bytes);
        journal.append("sent " + line);
        if (pendingWarning || silenceOpen)
            ++writesWhileWarning;
        if (!SharedFlags::UploadActive)
            ++writesWhileInactive;
        if (inReceive) {
            ++writesInsideReceive;
            // Plain under the rules of either kind of file (which one sent it is not known here).
            const auto plain = [](const Directives::LinePlan &p) {
                return p.send && !p.log && !p.clearScreen && !p.follow && !p.endOfFile && !p.includeWord;
            };
            if (!plain(Directives::planSourceWindowLine(line, accept, skip)) && !plain(Directives::planIncludeFileLine(line, skip)))
                ++unplainInsideReceive;
        }
        if (onWrite)
            onWrite(line);
        if (!silent(line)) {
            QTimer::singleShot(replyDelayMs, &port, [this, line] {
                journal.append("reply " + line);
                clockMs += answerMs(line);
                inReceive = true;
                port.setReplyState(ReplyState::EndOfLine);
                inReceive = false;
            });
        }
        return true;
    }
    bool mayWriteAtReply() const override { return !complaintWaiting; }
    void watchWrite(std::function<void(bool all)> written) override
    {
        if (onWatchWrite)
            onWatchWrite(std::move(written));
        else
            written(true);
    }
    void addLogLine(const QByteArray &message) override
    {
        logs.append(message);
        journal.append("log " + message);
    }
    void clearTerminal() override
    {
        ++clears;
        journal.append("clear");
    }
    void repaintTerminal() override { ++repaints; }
    void setProgress(int maximum, int position) override { progress.append({maximum, position}); }
    void setIncludeLevel(int level) override
    {
        levels.append(level);
        journal.append("level " + QByteArray::number(level));
    }
    void includeViewOpened(int level, const QByteArray &name, const QList<QByteArray> &) override
    {
        journal.append("open " + QByteArray::number(level) + ' ' + name);
        if (onViewOpened)
            onViewOpened(level);
    }
    void includeViewClosed(int level) override { journal.append("close " + QByteArray::number(level)); }
    QByteArray currentFileName() const override { return fileName; }
    bool skipComments() const override { return skip; }
    bool acceptIncludes() const override { return accept; }
    bool clearScreenAtInclude() const override { return clearAtInclude; }
    void warn(const QByteArray &text, std::function<void()> done) override
    {
        warnings.append(text);
        journal.append("warn " + text);
        pendingWarning = [this, text, done] {
            journal.append("closed " + text);
            done();
        };
        if (closeWarningsAtOnce)
            QTimer::singleShot(5, &port, [this] { closeWarning(); });
    }
    // The user presses OK in the open warning box.
    void closeWarning()
    {
        if (!pendingWarning)
            return;
        const std::function<void()> box = std::move(pendingWarning);
        pendingWarning = nullptr;
        clockMs += boxMs;
        box();
    }
    void askGoOnAfterSilence(int lines, std::function<void(bool goOn)> answer) override
    {
        silenceQuestions.append(lines);
        const bool goOn = silenceAnswers.isEmpty() ? true : silenceAnswers.takeFirst();
        journal.append(QByteArray("silence ") + (goOn ? "yes" : "no"));
        silenceOpen = true;
        // The user answers a while later, from the event loop.
        QTimer::singleShot(40, &port, [this, answer, goOn] {
            silenceOpen = false;
            clockMs += boxMs;
            answer(goOn);
        });
    }
    void uploadStarted(bool resumed) override { journal.append(resumed ? "resumed" : "started"); }
    void uploadEnded(bool cancelled) override { ended.append(cancelled); }
    void lineReached(const QByteArray &file, int line) override { reached.append({file, line}); }
    void uploadFiguresChanged(const UploadProgress &f) override
    {
        figures.append(f.displayText());
        elapsed.append(f.elapsedMs());
    }
};

// A file in the test's own folder (the current directory).
inline void writeFile(const QString &name, const QByteArray &content)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(name));
    f.write(content);
}
