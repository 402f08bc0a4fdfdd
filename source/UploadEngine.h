#pragma once
// The upload engine: sends Forth source to the board one line at a time and waits
// for the board's end of line (or the reply timeout) before the next, following
// include directives into other files.
//
// It runs on the GUI thread inside the program's one event loop: no nested loops, no
// processEvents(), no busy waiting. Every wait (a reply, a warning box, the round of
// events after each source-window line) ends in a queued call, and the engine walks a
// stack of frames: frame 0 holds the staging copy of the source window's lines, each
// further frame one include file being parsed.
//
// Shared flags stay where the program keeps them, as Tag values (common/Tag.h):
// - the reply holder (the serial port component) carries ReplyState: Waiting,
//   EndOfLine, TimedOut. The receive path and the compile question's Yes set
//   EndOfLine; the holder signals every change. When the line just answered was a
//   plain line and so is the next one (nothing that can open a box, log or touch the
//   screen), and the host agrees (UploadHost::mayWriteAtReply), the next line goes out
//   from right there: a turn of the event loop per line is a large part of a fast
//   board's round trip. Everything else goes on through a queued call, never from
//   inside the caller's stack.
// - the cancel holder (the "Cancel upload" button) carries CancelRequested; the loops
//   test it before their next line, so a cancel made during a wait takes effect once
//   that line's reply (or timeout) is in.
// SharedFlags::UploadActive is true while the line loop runs.
//
// Holding: while a modal box that belongs to the upload is open, nothing further is
// sent. The window calls hold() before its compile question and release() after it
// (holds count); a reply or timeout that comes in meanwhile is acted on only after the
// last release(). The engine's own warning boxes go through UploadHost::warn(), and the
// engine waits until the host calls the given function back.
//
// Silence: after kSilentLinesAsked reply timeouts in a row the upload holds and asks the
// host whether to go on (UploadHost::askGoOnAfterSilence); No stops it as a cancel.
//
// A failing write ends the upload at that line: the log gets "Upload stopped: could not
// write to the serial port (<error>)", every include file being parsed logs its
// cancelled line (innermost first), UploadActive is cleared, the progress goes back to 0,
// and the upload ends as cancelled. portClosed() (the port closed or the device lost)
// ends it the same way at once, with "Upload stopped: <why>".
//
// Figures (source/UploadProgress): every line walked counts, in the source window and in
// each include file, whose lines join the total when it is opened (shown then). The bar
// and the host's figures come from the same counts and are updated at most ten times a
// second, never per line. Each upload (and each resume) starts from zero, and the time a
// box the upload waits on is open (the compile question while held, a warning, the
// silence question) is left out of the rate and the time left. At the end the
// log gets "N lines in T s (R lines/s)" just before the upload's last line; a reply that
// took more than a second gets "Slow reply (T s) at FILE line N: <line>" when it comes.
//
// Every entry point from the event loop (queued continuations, timers, signals, the
// host's callbacks) runs through the program's one guard (common/Handler.h): an error
// ends the upload as above, with its text, and is then reported.
#include "common/SharedFlags.h"
#include "source/UploadProgress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// What the engine needs from the window that runs it. All calls come on the GUI thread,
// and none may call start(). Two may run a nested event loop (a modal box): warn(), and
// writeToPort(), which in the window first shows the board's answer to the previous line
// and, when that holds a complaint, asks the compile question before it writes (the
// engine holds meanwhile). writeToPort() is therefore never called from inside the
// receive handler: the direct path from a reply (see mayWriteAtReply()) is taken only
// when the host says no complaint waits, and then the write opens no box.
class UploadHost {
public:
    virtual ~UploadHost() = default;

    // Read before every line is sent: what ends a line for the board (its board type's).
    virtual QByteArray boardLineEnd() const = 0;
    // Read once when an upload is asked for; a closed port starts nothing.
    virtual bool portOpen() const = 0;
    // Hands the bytes to the serial port unchanged, without waiting for the device to
    // take them; false (and a reason) when the port refuses them. May first ask the
    // compile question about the previous line's reply (see above).
    virtual bool writeToPort(const QByteArray &bytes, QString *error) = 0;
    // How the last write's bytes reach the device: call written(true) once all of them
    // have been handed to it (at once when that is so already), and written(false) each
    // time some more have. The line's reply timeout runs from the last call, so a device
    // that takes a long line slowly is not taken for a silent board, and one that stops
    // taking bytes still times out.
    virtual void watchWrite(std::function<void(bool all)> written) { written(true); }
    // Asked when a reply comes in and the next line is a plain one: may it be written
    // from inside the code that saw the reply? A host says no while that reply holds
    // something it must show or ask about before the next line (a compile complaint);
    // the engine then goes on one turn of the event loop later, through writeToPort().
    virtual bool mayWriteAtReply() const { return true; }
    // Before the upload ends: the board's answer to its last line is shown and, when it
    // holds a complaint, asked about, as writeToPort() does for the line before it (a
    // nested event loop then; "No" cancels the upload there).
    virtual void showLastAnswer() {}
    // AddLogLine: the host adds the time of day and one blank before the message.
    virtual void addLogLine(const QByteArray &message) = 0;
    // The main window's terminal pane.
    virtual void clearTerminal() = 0;
    virtual void repaintTerminal() = 0;
    // The progress bar: range 0..maximum, the given position.
    virtual void setProgress(int maximum, int position) = 0;
    // The include level label: "(Include level: N)".
    virtual void setIncludeLevel(int level) = 0;
    // An include file was loaded: show its lines in the view of that level.
    virtual void includeViewOpened(int level, const QByteArray &name, const QList<QByteArray> &lines) = 0;
    // The parse at that level ended (also when its file could not be loaded and no view
    // was opened): free its view if any and hide the include frame.
    virtual void includeViewClosed(int level) = 0;
    // The editor's current file name (status panel 1), for the duplicate guard; include
    // names in the source window's lines are looked up beside it first.
    virtual QByteArray currentFileName() const = 0;
    // The check boxes, read when each step needs them.
    virtual bool skipComments() const = 0;         // "Skip \ comment lines"
    virtual bool acceptIncludes() const = 0;       // "Accept  INCLUDE files"
    virtual bool clearScreenAtInclude() const = 0; // "ClearScreen @ each \ include"
    // A modal warning box with one OK button; call done() once the user closed it
    // (at once or later; the engine goes on through a queued call either way).
    virtual void warn(const QByteArray &text, std::function<void()> done) = 0;
    // The board has not answered the last `lines` lines (each ran into the reply timeout):
    // ask whether to go on ("The board has not answered the last 3 lines. Go on?").
    // Call answer(true) to go on, asked again after as many more silent lines, or
    // answer(false) to stop the upload as a cancel; at once or later, once. Nothing is
    // sent meanwhile.
    virtual void askGoOnAfterSilence(int lines, std::function<void(bool goOn)> answer) = 0;
    // An upload starts (resumed: it goes on with one that stopped): status panel 2 says
    // so, in place of what the last upload left there.
    virtual void uploadStarted(bool resumed) { Q_UNUSED(resumed); }
    // A resume was refused: the text (also logged) says which line of which file changed.
    // The default shows it in a warning box.
    virtual void resumeRefused(const QByteArray &text)
    {
        warn(text, [] {});
    }
    // The upload has ended: status panel 2 ("Upload CANCELED!" or "All text send to
    // processor"), refresh the text-size panel, bring the main window to the front.
    virtual void uploadEnded(bool cancelled) = 0;
    // The engine turns to the next line of a file, before anything is done with it: the
    // file (the editor's file name for the source window's lines, an include file as it
    // was found) and the line's number from 1 (of the staging copy in the source
    // window). What comes next (the line sent, its reply or timeout, a warning about its
    // include) belongs to that line. A window has no use for it.
    virtual void lineReached(const QByteArray &file, int line)
    {
        Q_UNUSED(file);
        Q_UNUSED(line);
    }
    // The upload's figures (lines done of the total, rate, time left) changed: at its
    // start, at most ten times a second while it runs, and once at its end (ended()
    // true). The bar has been told the same through setProgress().
    virtual void uploadFiguresChanged(const UploadProgress &figures) { Q_UNUSED(figures); }
    // How the log names a line of the upload: "FILE line N", the file as lineReached()
    // gives it, level 0 for the source window's lines (N of the staging copy).
    virtual QByteArray linePlace(const QByteArray &file, int level, int line) const
    {
        Q_UNUSED(level);
        return (file.isEmpty() ? QByteArray("(text not saved)") : file) + " line " + QByteArray::number(line);
    }
};

class UploadEngine : public QObject {
    Q_OBJECT
public:
    UploadEngine(UploadHost *host, ReplyHolder *replyHolder, QObject *cancelHolder, QObject *parent = nullptr);
    ~UploadEngine() override;

    // SendTextToMCU with the staging copy's lines (the window fills them from the whole
    // editor text or its selection). Clears CancelRequested, sets the include level to
    // 0 and empties the list of included files; then starts nothing when the port is
    // closed or there is no line. Returns true when the upload started (it may already
    // have ended when this returns, e.g. after a failing first write). Refused (false,
    // nothing changes) while an upload runs.
    bool start(const QList<QByteArray> &lines);
    bool isRunning() const { return m_running; }

    int includeLevel() const { return m_level; }
    // The names that passed the duplicate guard in this upload, in order.
    QList<QByteArray> includedFiles() const { return m_included; }

    // Reply timeouts in a row after which the upload asks whether to go on.
    static constexpr int kSilentLinesAsked = 3;

    // The reply timeout of one line, 5000 ms unless changed.
    void setReplyTimeoutMs(int ms) { m_timeoutMs = ms; }
    int replyTimeoutMs() const { return m_timeoutMs; }

    // The clock the upload's figures are taken with (milliseconds, monotonic; empty: the
    // steady clock).
    void setClock(UploadProgress::Clock clock) { m_figures.setClock(std::move(clock)); }

    // The single-line path on its own: SendLineToMCU for each line in order, for the
    // commands that send a few lines of their own (the SD card's). Each line waits for
    // the board's answer or the reply timeout (logged as in an upload) before the next.
    // For a line with thenPrompt the prompt holder's SdPromptSeen is cleared before it
    // is sent, and after its answer the job waits for the flag (promptSeen()), at most
    // the reply timeout; a missing prompt, or "Cancel upload" during the job, ends it
    // there and the rest is not sent. No progress, no upload log lines, UploadActive
    // stays false. Refused (false, nothing sent) while an upload or another job runs,
    // with the port closed or without lines; linesFinished() tells how it ended.
    struct SingleLine {
        QByteArray text;
        bool thenPrompt = false;
    };
    enum class LinesEnd { Completed, Cancelled, NoPrompt, WriteFailed };
    Q_ENUM(LinesEnd)
    bool sendLines(const QList<SingleLine> &lines, QObject *promptHolder);

    // A line of the upload: its file (as lineReached() names it), its number from 1 (of
    // the staging copy for level 0), its text and the include level it belongs to.
    struct LinePlace {
        QByteArray file;
        int line = 0;
        QByteArray text;
        int level = 0;
        QByteArray name;          // an include file: its name as the directive gave it
        QList<QByteArray> lines;  // and all its lines
        bool valid() const { return line > 0; }
    };
    // The last line of the running upload that went to the board: the one a complaint
    // in the board's answer is about. Not valid outside an upload.
    LinePlace lastSentLine() const;

    // Resuming a stopped upload. When an upload stops early (a cancel, "No" at the compile
    // question, a failed write, the port closed or lost) the engine keeps where it
    // stopped: every open include file with its position and the lines it had, and the
    // names that passed the duplicate guard. resume() goes on from there, inside the same
    // nesting: the line whose reply had not come in is sent again, lines already answered
    // are not; after "No" at the compile question it is the line the board complained
    // about. A completed upload, a new one, or clearResume() forgets it.
    bool canResume() const { return m_resume.valid; }
    // Where resume() would go on; not valid when there is nothing to resume.
    LinePlace resumePlace() const;
    // Goes on with the text the files hold now: editorLines stands for the source
    // window's lines (the staging copy as it would be taken now), and each open include
    // file is read again, through the same guard as at its include. A line used before
    // the stop that is not the same now (in the editor, or in an include file that was
    // partly sent) refuses the resume: the log gets "Upload not resumed: FILE line N
    // changed since the upload stopped at FILE line M; send the text again", the host
    // is told (resumeRefused()), and the offer stays for a text put back. So it is when
    // the editor holds another file (its name is not the one the upload started with). Otherwise the
    // log gets "Upload resumed at FILE line N", with "; FILE changed since the stop: its
    // new text is sent" for each file whose text at or after the point is new.
    // Also refused (false, nothing logged) while something runs, with the port closed
    // or with nothing to resume. The include views of the open levels are opened again.
    bool resume(const QList<QByteArray> &editorLines);
    void clearResume() { m_resume = Snapshot(); }

public slots:
    // Around a modal box that belongs to the upload (the compile question).
    void hold();
    void release();
    // The single-line path's waits: the prompt holder's flag was set; "Cancel upload".
    void promptSeen();
    void cancelPressed();
    // The serial port was closed or its device went away: a running upload ends at once
    // ("Upload stopped: " + why), a single-line job as at a failed write (why as its
    // error). Nothing happens when nothing runs.
    void portClosed(const QString &why);
    // Around the compile question: it is about the last line sent. After "No" (the cancel
    // request is set when it closes) a resume sends that line again.
    void complaintOpened();
    void complaintClosed();

signals:
    void finished(bool cancelled);
    // The end of a sendLines() job; error: the write's failure, for WriteFailed.
    void linesFinished(UploadEngine::LinesEnd end, const QString &error);

private:
    enum class Phase { LineStart, AfterDirectiveSent, AfterInclude, AfterEofSent, AfterLineSent, LineDone, AfterYield };
    enum class Wait { None, Reply, Warning, Yield, SilenceQuestion, Prompt };
    enum class Job { Upload, Lines };
    enum class LinePhase { Start, Answered, Prompted };
    enum class WarningKind { AlreadyIncluded, NotFound };

    struct Frame {
        QList<QByteArray> lines;
        QByteArray name; // include frames only
        int index = 0;
        Phase phase = Phase::LineStart;
        QByteArray path; // include frames: where the file was found, for the includes it names
    };

    // The frame stack at some moment of an upload, enough to go on from there.
    struct Snapshot {
        std::vector<Frame> frames;
        QList<QByteArray> included;
        bool valid = false;
    };
    // The frames as they are now; retryLine: the innermost frame's current line goes out
    // again (its reply had not come in).
    Snapshot snapshotHere(bool retryLine) const;
    LinePlace placeOf(const Snapshot &s) const;
    bool takeTodaysText(std::vector<Frame> &frames, const QList<QByteArray> &editorLines, QList<QByteArray> *changed);
    QByteArray fileLabel(int level, const QByteArray &path) const;
    void refuseResume(const QByteArray &why);
    bool lineUnanswered() const;
    void noteStop(bool retryLine);
    void forgetStops();

    void run();
    void runUnlessHeld();
    void stepSourceWindow();
    void stepIncludeFile();
    void nextLine();
    void beginInclude(const QByteArray &name);
    void endIncludeFrame();
    void sendLine(const QByteArray &line);
    void showWarning(WarningKind kind, const QByteArray &text);
    void warningDone();
    void askAboutSilence();
    void writeFailed(const QString &error);
    void stopUpload(const QByteArray &why);
    void startReplyTimer();
    template <class F> void entered(F &&body);
    void finish();
    void stepLines();
    void endLines(LinesEnd end, const QString &error = QString());
    void postContinue();
    void onContinue();
    void onReplyTimeout();
    void onReplyStateChanged(ReplyState state);
    bool nextLineIsPlain() const;
    void setReplyState(ReplyState state);
    bool cancelRequested() const;
    void log(const QByteArray &message);
    void showFigures();
    void endFigures();
    void logSlowReply();

    UploadHost *m_host;
    QPointer<ReplyHolder> m_reply;
    QPointer<QObject> m_cancel;
    QTimer m_timer; // Timer1: the reply timeout of one line
    QElapsedTimer m_sentAt; // since the line's bytes last went to the device
    quint64 m_lineToken = 0; // tells the write callbacks of one line from the next
    int m_timeoutMs = 5000;

    bool m_running = false;
    Wait m_wait = Wait::None;
    bool m_continuePosted = false;
    bool m_inRun = false; // a reply that comes inside run() (a host answering at once) is queued
    int m_holds = 0;
    bool m_deferred = false; // a continuation came in while held

    WarningKind m_warningKind = WarningKind::NotFound;
    QByteArray m_warningText;
    bool m_warningClosed = false;
    quint64 m_warningToken = 0; // also tells the silence question's answers apart

    int m_silentLines = 0;        // reply timeouts in a row
    bool m_silenceAnswered = false;
    bool m_goOnAfterSilence = true;

    // The single-line path's job.
    Job m_job = Job::Upload;
    QList<SingleLine> m_lines;
    int m_lineIndex = 0;
    LinePhase m_linePhase = LinePhase::Start;
    QPointer<QObject> m_prompt;
    QTimer m_promptTimer; // the bound of a prompt wait
    bool m_promptTimedOut = false;

    std::vector<Frame> m_frames;
    QList<QByteArray> m_included; // MemoSourceFileList
    int m_level = 0;              // the include level
    int m_progressMax = 0;
    int m_progress = 0;           // stays where a cancelled upload left it
    UploadProgress m_figures;

    Snapshot m_lastSent;    // at the last line of the upload that was sent
    Snapshot m_complaintAt; // m_lastSent when the compile question opened
    Snapshot m_stopAt;      // where this upload stopped, taken where it was first seen
    Snapshot m_resume;      // offered once the upload has ended early
    QByteArray m_sourceFile; // the editor's file name when the upload started
};
