#pragma once
// How far an upload has come and how long the rest will take.
//
// Lines done counts every line the upload has walked, sent or not (comments, empty
// lines, directives), in the source window's lines and in every include file; the
// total is the source window's lines plus each include file's lines from the moment it
// is opened, less what an end-of-file directive leaves unread. The rate is the lines
// done over the upload's time (since the start, less the time a box it waited on was
// open), the time left the lines still to do at that rate.
//
// Replies: the time from the moment the line's bytes last went to the device until its
// reply was seen (the reply rule's verdict: prompt, complaint or quiet line end); one
// longer than kSlowReplyMs is a slow reply.
//
// Times come from a clock that can be replaced (milliseconds, monotonic), so that the
// figures can be checked without waiting. Nothing here touches a widget: the caller
// asks, after each line, whether a display update is due (at most ten a second).
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <functional>

class UploadProgress {
public:
    using Clock = std::function<qint64()>;

    static constexpr qint64 kDisplayIntervalMs = 100; // at most ten display updates a second
    static constexpr qint64 kSlowReplyMs = 1000;

    UploadProgress();
    // An empty clock stands for the steady one.
    void setClock(Clock clock);

    // A new upload of this many lines (the source window's).
    void start(qint64 lines);
    // An include file with this many lines was opened: they join the total.
    void includeOpened(qint64 lines);
    // Lines that will not be walked (those after an end-of-file directive).
    void linesDropped(qint64 lines);
    // One more line walked. True when a display update is due; it then counts as shown.
    bool lineDone();
    // The display was updated outside lineDone() (at the start): the next update waits
    // its interval from now.
    void shown();
    // The upload ended: the time stops.
    void end();
    // A box the upload waits on opened (the compile question, the silence question, a
    // warning) and closed again. Its time is the user's: the upload's time, and with it
    // the rate and the time left, stand still meanwhile. Boxes inside boxes count once;
    // a close without an open does nothing.
    void userWaitBegan();
    void userWaitEnded();

    // The line's bytes (the last of them) went to the device: its reply time runs from now.
    void lineSent();
    // The reply to the line sent last came in (only the first call counts).
    void replyIn();
    // The reply time of the line sent last when it was slow (more than kSlowReplyMs),
    // else -1. Asked once per reply: it is forgotten then.
    qint64 takeSlowReply();
    // True when the reply that came in was slow (before takeSlowReply()).
    bool replySlow() const { return m_replyMs > kSlowReplyMs; }

    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }
    bool running() const { return m_running; }
    qint64 elapsedMs() const;
    // The upload's time: since the start, less the time boxes were open.
    // Lines per second over that time; 0 while no time has passed or no line is done.
    double linesPerSecond() const;
    // Milliseconds until the last line at the present rate; -1 while there is no rate.
    qint64 msLeft() const;

    // What a window shows while the upload runs: "120 of 5000 lines, 950 lines/s,
    // 0:06 left"; after its end the summary.
    QString displayText() const;
    // The log's line at the end: "5000 lines in 5.3 s (943 lines/s)".
    QByteArray summary() const;
    // The log's line for a slow reply; place is "FILE line N".
    static QByteArray slowReplyText(qint64 ms, const QByteArray &place, const QByteArray &line);

    // "0:06", "12:34", "1:02:03": a time left, whole seconds rounded up.
    static QByteArray clockText(qint64 ms);
    // "943", "12", "7.5", "0.2": a rate, whole numbers from 10 up.
    static QByteArray rateText(double perSecond);

private:
    qint64 now() const;

    Clock m_clock;
    QElapsedTimer m_steady;
    bool m_running = false;
    qint64 m_startMs = 0;
    qint64 m_endMs = -1;
    qint64 m_lastShownMs = 0;
    qint64 m_done = 0;
    qint64 m_total = 0;
    qint64 m_sentMs = -1;
    qint64 m_replyMs = -1;
    int m_userWaits = 0;       // boxes open now
    qint64 m_userWaitFromMs = 0;
    qint64 m_userWaitedMs = 0; // the time boxes were open, closed ones
};
