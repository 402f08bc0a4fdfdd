#include "source/UploadEngine.h"

#include "common/Handler.h"
#include "common/SharedFlags.h"
#include "common/TextRules.h"
#include "platform/RegularFile.h"
#include "source/Directives.h"

#include <QFile>

#include <climits>

namespace {

const char *const kTimeoutText = "Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU";

QByteArray quoted(const QByteArray &name) { return '"' + name + '"'; }

}

// An entry point from the event loop: an error ends the running upload with its text
// (so that it never hangs half-done), then the one guard reports it.
template <class F>
void UploadEngine::entered(F &&body)
{
    guarded([&] {
        auto abandon = [this](const QByteArray &what) {
            if (!m_running)
                return;
            try {
                if (m_job == Job::Lines)
                    endLines(LinesEnd::WriteFailed, QString::fromLocal8Bit(what));
                else
                    stopUpload("Upload stopped: " + what);
            } catch (...) {
                // Ending is best effort here; the first error is the one reported.
            }
        };
        try {
            body();
        } catch (const KorvexError &e) {
            abandon(e.message().toLocal8Bit());
            throw;
        } catch (const std::bad_alloc &) {
            abandon("out of memory");
            throw;
        } catch (const std::exception &e) {
            abandon(QByteArray(e.what()));
            throw;
        } catch (...) {
            abandon("an unexpected error");
            throw;
        }
    });
}

UploadEngine::UploadEngine(UploadHost *host, ReplyHolder *replyHolder, QObject *cancelHolder, QObject *parent)
    : QObject(parent), m_host(host), m_reply(replyHolder), m_cancel(cancelHolder)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the wait must never be shorter than its time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { entered([this] { onReplyTimeout(); }); });
    m_promptTimer.setSingleShot(true);
    m_promptTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_promptTimer, &QTimer::timeout, this, [this] {
        entered([this] {
            if (m_wait != Wait::Prompt) return;
            m_promptTimedOut = true;
            postContinue();
        });
    });
    if (m_reply)
        connect(m_reply, &ReplyHolder::replyStateChanged, this,
                [this](ReplyState state) { entered([&] { onReplyStateChanged(state); }); });
}

UploadEngine::~UploadEngine()
{
    if (m_running)
        SharedFlags::UploadActive = false;
}

bool UploadEngine::start(const QList<QByteArray> &lines)
{
    if (m_running)
        return false;
    setCancelRequest(m_cancel, CancelRequest::None);
    m_level = 0;
    m_host->setIncludeLevel(0);
    m_included.clear();
    if (!m_host->portOpen() || lines.isEmpty())
        return false;

    m_running = true;
    m_job = Job::Upload;
    m_silentLines = 0;
    m_wait = Wait::None;
    forgetStops();
    m_resume = Snapshot();
    m_sourceFile = m_host->currentFileName();
    m_frames.clear();
    m_frames.push_back(Frame{lines, QByteArray(), 0, Phase::LineStart, QByteArray()});
    // Each upload starts from nothing, wherever the last one's bar stopped.
    m_progressMax = int(lines.size());
    m_progress = 0;
    m_figures.start(lines.size());
    if (m_holds > 0)
        m_figures.userWaitBegan(); // a box of the upload is still open
    entered([this] {
        m_host->uploadStarted(false);
        m_host->setProgress(m_progressMax, m_progress);
        m_host->uploadFiguresChanged(m_figures);
        log("Sourcefile parsing started");
        SharedFlags::UploadActive = true;
        runUnlessHeld();
    });
    return true;
}

QByteArray UploadEngine::fileLabel(int level, const QByteArray &path) const
{
    if (level > 0)
        return path;
    const QByteArray name = m_host->currentFileName();
    return name.isEmpty() ? QByteArray("the editor's text") : name;
}

void UploadEngine::refuseResume(const QByteArray &why)
{
    log(why);
    m_host->resumeRefused(why);
}

// Today's text of every file still open at the stop: the editor's lines as given, each
// include file read again. What was used before the stop must be as it was; what comes
// at and after the point is sent as it is now.
bool UploadEngine::takeTodaysText(std::vector<Frame> &frames, const QList<QByteArray> &editorLines,
                                  QList<QByteArray> *changed)
{
    // Another file in the editor is no edit of the one the upload sent.
    const QByteArray editorFile = m_host->currentFileName();
    if (editorFile != m_sourceFile) {
        refuseResume("Upload not resumed: the editor holds " + fileLabel(0, QByteArray()) + " now, the upload was of "
                     + (m_sourceFile.isEmpty() ? QByteArray("a text not saved") : m_sourceFile) + "; send the text again");
        return false;
    }
    const Frame &top = frames.back();
    const int topLevel = int(frames.size()) - 1;
    const QByteArray stoppedAt =
        m_host->linePlace(topLevel == 0 ? m_host->currentFileName() : top.path, topLevel, top.index + 1);
    for (size_t k = 0; k < frames.size(); ++k) {
        Frame &f = frames[k];
        const int level = int(k);
        QList<QByteArray> now;
        if (level == 0) {
            now = editorLines;
        } else {
            RegularFile::Result file = RegularFile::read(QFile::decodeName(f.path));
            if (file.outcome != RegularFile::Outcome::Read) {
                refuseResume("Upload not resumed: the include file " + quoted(f.path) + ' ' + file.why.toLocal8Bit()
                             + "; send the text again");
                return false;
            }
            now = splitTextLines(file.data);
        }
        // The lines before the frame's current one were used, and so was that line once
        // its step has begun (the directive of the open include below it, a line answered).
        const int used = f.index + (f.phase == Phase::LineStart ? 0 : 1);
        for (int i = 0; i < used && i < f.lines.size(); ++i) {
            if (i < now.size() && now.at(i) == f.lines.at(i))
                continue;
            refuseResume("Upload not resumed: "
                         + m_host->linePlace(level == 0 ? m_host->currentFileName() : f.path, level, i + 1)
                         + " changed since the upload stopped at " + stoppedAt + "; send the text again");
            return false;
        }
        if (now != f.lines) {
            changed->append(fileLabel(level, f.path));
            f.lines = std::move(now);
        }
    }
    return true;
}

bool UploadEngine::resume(const QList<QByteArray> &editorLines)
{
    if (m_running || !m_resume.valid || !m_host->portOpen())
        return false;
    std::vector<Frame> frames = m_resume.frames;
    QList<QByteArray> changed;
    if (!takeTodaysText(frames, editorLines, &changed))
        return false; // kept: put the text back and it goes on
    Snapshot s = std::move(m_resume);
    m_resume = Snapshot();
    s.frames = std::move(frames);
    const LinePlace at = placeOf(s);
    QByteArray resumed = "Upload resumed at " + m_host->linePlace(at.file, at.level, at.line);
    for (const QByteArray &file : changed)
        resumed += "; " + file + " changed since the stop: its new text is sent";
    log(resumed);
    setCancelRequest(m_cancel, CancelRequest::None);
    m_running = true;
    m_job = Job::Upload;
    m_silentLines = 0;
    m_wait = Wait::None;
    forgetStops();
    m_frames = std::move(s.frames);
    m_included = s.included;
    // The figures count what is left: each open file from its current line on.
    qint64 left = 0;
    for (const Frame &f : m_frames)
        left += f.lines.size() - f.index;
    m_figures.start(left);
    if (m_holds > 0)
        m_figures.userWaitBegan();
    entered([this] {
        m_host->uploadStarted(true);
        // The include files that were open come back, each in the view of its level.
        m_level = 0;
        m_host->setIncludeLevel(0);
        for (size_t k = 1; k < m_frames.size(); ++k) {
            m_level = int(k);
            m_host->setIncludeLevel(m_level);
            m_host->includeViewOpened(m_level, m_frames[k].name, m_frames[k].lines);
        }
        showFigures();
        SharedFlags::UploadActive = true;
        runUnlessHeld();
    });
    return true;
}

void UploadEngine::forgetStops()
{
    m_lastSent = Snapshot();
    m_complaintAt = Snapshot();
    m_stopAt = Snapshot();
}

UploadEngine::Snapshot UploadEngine::snapshotHere(bool retryLine) const
{
    Snapshot s;
    if (m_job != Job::Upload || m_frames.empty())
        return s;
    s.frames = m_frames;
    s.included = m_included;
    Frame &top = s.frames.back();
    if (retryLine) {
        top.phase = Phase::LineStart;
    } else if (top.phase == Phase::AfterYield) {
        // The source window's line is done: on with the next one.
        ++top.index;
        top.phase = Phase::LineStart;
    }
    // Other phases go on where they stood: the line's reply is in (or its warning shown).
    s.valid = !(s.frames.size() == 1 && top.phase == Phase::LineStart && top.index >= top.lines.size());
    return s;
}

UploadEngine::LinePlace UploadEngine::placeOf(const Snapshot &s) const
{
    LinePlace p;
    if (!s.valid)
        return p;
    const Frame &top = s.frames.back();
    p.level = int(s.frames.size()) - 1;
    p.file = p.level == 0 ? m_host->currentFileName() : top.path;
    p.line = top.index + 1;
    p.text = top.lines.value(top.index);
    if (p.level > 0) {
        p.name = top.name;
        p.lines = top.lines;
    }
    return p;
}

UploadEngine::LinePlace UploadEngine::lastSentLine() const
{
    if (!m_running || m_job != Job::Upload)
        return LinePlace();
    return placeOf(m_lastSent);
}

UploadEngine::LinePlace UploadEngine::resumePlace() const { return placeOf(m_resume); }

// True while the line sent last waits for its reply.
bool UploadEngine::lineUnanswered() const
{
    return m_wait == Wait::Reply && (!m_reply || m_reply->replyState() == ReplyState::Waiting);
}

// The first reason to stop decides where a resume goes on.
void UploadEngine::noteStop(bool retryLine)
{
    if (!m_stopAt.valid && m_job == Job::Upload)
        m_stopAt = snapshotHere(retryLine);
}

void UploadEngine::complaintOpened()
{
    m_complaintAt = m_running && m_job == Job::Upload ? m_lastSent : Snapshot();
}

void UploadEngine::complaintClosed()
{
    // "No": the upload stops; going on means that line again, once the board is put right.
    if (m_running && m_job == Job::Upload && m_complaintAt.valid && cancelRequested())
        m_stopAt = m_complaintAt;
    m_complaintAt = Snapshot();
}

// The first step of a job: at once, or, while a box of the upload is still open, once
// it is closed.
void UploadEngine::runUnlessHeld()
{
    if (m_holds > 0) {
        m_wait = Wait::Yield;
        m_deferred = true;
        return;
    }
    run();
}

// The time a box is open is the user's: the figures leave it out.
void UploadEngine::hold()
{
    if (m_holds++ == 0)
        m_figures.userWaitBegan();
}

void UploadEngine::release()
{
    if (m_holds > 0 && --m_holds == 0)
        m_figures.userWaitEnded();
    if (m_holds == 0 && m_deferred) {
        m_deferred = false;
        postContinue();
    }
}

void UploadEngine::portClosed(const QString &why)
{
    entered([&] {
        if (!m_running)
            return;
        if (m_job == Job::Lines)
            endLines(LinesEnd::WriteFailed, why); // the single-line path ends as at a failed write
        else
            stopUpload("Upload stopped: " + why.toLocal8Bit());
    });
}

void UploadEngine::onReplyStateChanged(ReplyState state)
{
    if (m_wait != Wait::Reply || state == ReplyState::Waiting)
        return;
    // The board's own reply; a "Yes" to the compile question comes while held.
    if (state == ReplyState::EndOfLine && m_holds == 0)
        m_figures.replyIn();
    // The common case of a fast board: the next line goes out from here, inside the
    // receive handler. Anything that may open a box, a hold, a cancel or a timeout takes
    // the queued path, and so does a slow reply, which is logged.
    if (state == ReplyState::EndOfLine && !m_inRun && !m_continuePosted && m_holds == 0 && m_job == Job::Upload
        && !cancelRequested() && !m_figures.replySlow() && nextLineIsPlain() && m_host->mayWriteAtReply()) {
        onContinue();
        return;
    }
    postContinue();
}

// True when the line in flight is a plain sent line of its file and so is the line after
// it: going on then logs nothing, opens no file or box and leaves the screen alone.
bool UploadEngine::nextLineIsPlain() const
{
    if (m_frames.empty())
        return false;
    const Frame &f = m_frames.back();
    if (f.phase != Phase::AfterLineSent || f.index + 1 >= f.lines.size())
        return false;
    const QByteArray &next = f.lines.at(f.index + 1);
    const Directives::LinePlan p = m_frames.size() == 1
        ? Directives::planSourceWindowLine(next, m_host->acceptIncludes(), m_host->skipComments())
        : Directives::planIncludeFileLine(next, m_host->skipComments());
    return p.send && !p.log && !p.clearScreen && !p.follow && !p.endOfFile && !p.includeWord;
}

// A wait ends here, one turn of the event loop after whatever ended it, so that what may
// open a box, log or touch the screen never runs inside the receive handler's (or a
// box's) stack. The one send made from inside the receive handler is the direct path of
// onReplyStateChanged(): a plain line after a plain line, with the host's agreement.
void UploadEngine::postContinue()
{
    if (m_continuePosted)
        return;
    m_continuePosted = true;
    QMetaObject::invokeMethod(this, [this] {
        m_continuePosted = false;
        entered([this] { onContinue(); });
    }, Qt::QueuedConnection);
}

void UploadEngine::onContinue()
{
    if (!m_running)
        return;
    if (m_holds > 0) {
        m_deferred = true;
        return;
    }
    switch (m_wait) {
    case Wait::None:
        return;
    case Wait::Reply: {
        const ReplyState state = m_reply ? m_reply->replyState() : ReplyState::Waiting;
        if (state == ReplyState::Waiting)
            return; // still waiting; the timer or the next change ends it
        m_timer.stop();
        m_wait = Wait::None;
        const bool timedOut = state == ReplyState::TimedOut;
        if (timedOut)
            log(kTimeoutText);
        else if (m_job == Job::Upload)
            logSlowReply();
        m_silentLines = timedOut ? m_silentLines + 1 : 0;
        setReplyState(ReplyState::Waiting);
        // The single-line path asks nothing: its jobs are a few lines, bounded on their own.
        if (timedOut && m_silentLines >= kSilentLinesAsked && m_job == Job::Upload) {
            askAboutSilence();
            return;
        }
        break;
    }
    case Wait::SilenceQuestion:
        if (!m_silenceAnswered)
            return;
        m_wait = Wait::None;
        m_silentLines = 0;
        // No: the upload stops before its next line, as after "Cancel upload".
        if (!m_goOnAfterSilence)
            setCancelRequest(m_cancel, CancelRequest::Requested);
        break;
    case Wait::Warning:
        if (!m_warningClosed)
            return;
        m_wait = Wait::None;
        warningDone();
        break;
    case Wait::Yield:
        m_wait = Wait::None;
        break;
    case Wait::Prompt:
        if (sdPromptOf(m_prompt) != SdPrompt::Seen && !cancelRequested() && !m_promptTimedOut)
            return;
        m_promptTimer.stop();
        m_wait = Wait::None;
        break;
    }
    run();
}

void UploadEngine::onReplyTimeout()
{
    // Timer1Timer: the count ran out before an end of line came back.
    if (m_wait != Wait::Reply)
        return;
    // Should the timer still have come early, it waits out the rest.
    const qint64 left = m_timeoutMs - m_sentAt.elapsed();
    if (left > 0) {
        m_timer.start(int(left));
        return;
    }
    setReplyState(ReplyState::TimedOut);
}

bool UploadEngine::cancelRequested() const { return cancelRequestOf(m_cancel) == CancelRequest::Requested; }

void UploadEngine::setReplyState(ReplyState state)
{
    if (m_reply)
        m_reply->setReplyState(state);
}

void UploadEngine::log(const QByteArray &message) { m_host->addLogLine(message); }

// The bar and the figures, at most ten times a second while the upload runs.
void UploadEngine::showFigures()
{
    m_progressMax = int(qMin<qint64>(m_figures.total(), INT_MAX));
    m_progress = int(qMin<qint64>(m_figures.done(), m_progressMax));
    m_host->setProgress(m_progressMax, m_progress);
    m_host->uploadFiguresChanged(m_figures);
    m_figures.shown();
}

// The summary goes to the log before the upload's last line, which stays its last.
void UploadEngine::endFigures()
{
    m_figures.end();
    log(m_figures.summary());
    m_host->uploadFiguresChanged(m_figures);
}

void UploadEngine::logSlowReply()
{
    const qint64 ms = m_figures.takeSlowReply();
    if (ms < 0 || m_frames.empty())
        return;
    // The line in flight is still the frame's current line.
    const Frame &f = m_frames.back();
    const int level = int(m_frames.size()) - 1;
    const QByteArray place = m_host->linePlace(level == 0 ? m_host->currentFileName() : f.path, level, f.index + 1);
    log(UploadProgress::slowReplyText(ms, place, f.lines.value(f.index)));
}

void UploadEngine::run()
{
    const bool outer = !m_inRun;
    m_inRun = true;
    struct Leave {
        UploadEngine *e;
        bool outer;
        ~Leave() { if (outer) e->m_inRun = false; }
    } leave{this, outer};
    while (m_running && m_wait == Wait::None) {
        if (m_job == Job::Lines)
            stepLines();
        else if (m_frames.size() == 1)
            stepSourceWindow();
        else
            stepIncludeFile();
    }
}

// One step of the source window's loop. Returns after a wait was begun, the phase
// changed, or the upload ended.
void UploadEngine::stepSourceWindow()
{
    Frame &f = m_frames.front();
    if (f.phase == Phase::LineStart && f.index >= f.lines.size()) {
        finish();
        return;
    }
    const QByteArray line = f.lines.at(f.index);
    switch (f.phase) {
    case Phase::LineStart: {
        m_host->lineReached(m_host->currentFileName(), f.index + 1);
        const Directives::LinePlan p = Directives::planSourceWindowLine(line, m_host->acceptIncludes(), m_host->skipComments());
        if (p.log) // before the cancel test: a log line after a cancel still reaches the log
            log(line);
        if (cancelRequested()) {
            noteStop(false);
            finish();
            return;
        }
        if (p.clearScreen) {
            m_host->clearTerminal();
            m_host->repaintTerminal();
        }
        if (p.follow) {
            log(line);
            f.phase = Phase::AfterDirectiveSent;
            if (p.sendDirective)
                sendLine(line);
            return;
        }
        f.phase = Phase::AfterInclude; // nothing to follow: on with the end-of-file test
        return;
    }
    case Phase::AfterDirectiveSent: {
        QByteArray name;
        GetParseFilename(line, &name);
        f.phase = Phase::AfterInclude;
        beginInclude(name);
        return;
    }
    case Phase::AfterInclude: {
        m_host->lineReached(m_host->currentFileName(), f.index + 1);
        const Directives::LinePlan p = Directives::planSourceWindowLine(line, m_host->acceptIncludes(), m_host->skipComments());
        if (p.endOfFile) {
            log("Source window parsed until an " + quoted("EOF") + " directive");
            m_figures.lineDone();
            finish();
            return;
        }
        if (p.send) {
            f.phase = Phase::AfterLineSent;
            sendLine(line);
        } else {
            f.phase = Phase::LineDone;
        }
        return;
    }
    case Phase::AfterLineSent:
        // The end of a sent line. Its reply was taken up one turn of the event loop after
        // it came, and that turn is the round of pending events before the next line.
        m_host->repaintTerminal();
        f.phase = Phase::AfterYield;
        return;
    case Phase::LineDone:
        // The end of a line that was not sent: let pending events run once, so that the
        // window (and "Cancel upload") stays alive through long runs of such lines.
        m_host->repaintTerminal();
        f.phase = Phase::AfterYield;
        m_wait = Wait::Yield;
        postContinue();
        return;
    case Phase::AfterYield:
        ++f.index;
        if (m_figures.lineDone())
            showFigures();
        f.phase = Phase::LineStart;
        return;
    case Phase::AfterEofSent:
        break; // not used by the source window
    }
}

// One step of an include file's loop: the same directives with their own rules.
void UploadEngine::stepIncludeFile()
{
    Frame &f = m_frames.back();
    if (f.phase == Phase::LineStart && f.index >= f.lines.size()) {
        endIncludeFrame();
        return;
    }
    const QByteArray line = f.lines.at(f.index);
    switch (f.phase) {
    case Phase::LineStart: {
        m_host->lineReached(f.path, f.index + 1);
        const Directives::LinePlan p = Directives::planIncludeFileLine(line, m_host->skipComments());
        if (p.clearScreen)
            m_host->clearTerminal();
        if (p.log)
            log(line);
        if (cancelRequested()) {
            noteStop(false);
            endIncludeFrame();
            return;
        }
        if (p.follow) {
            log(line);
            f.phase = Phase::AfterDirectiveSent;
            if (p.sendDirective)
                sendLine(line);
            return;
        }
        f.phase = Phase::AfterInclude;
        return;
    }
    case Phase::AfterDirectiveSent: {
        QByteArray name;
        GetParseFilename(line, &name);
        f.phase = Phase::AfterInclude;
        beginInclude(name); // may push a frame: f is not used after this
        return;
    }
    case Phase::AfterInclude: {
        m_host->lineReached(f.path, f.index + 1);
        const Directives::LinePlan p = Directives::planIncludeFileLine(line, m_host->skipComments());
        if (p.endOfFile) {
            log(line);
            f.phase = Phase::AfterEofSent;
            if (p.sendEndOfFile)
                sendLine(line);
            return;
        }
        if (p.send) {
            f.phase = Phase::AfterLineSent;
            sendLine(line);
            return;
        }
        nextLine();
        return;
    }
    case Phase::AfterEofSent:
        log("File " + quoted(f.name) + " parsed until an " + quoted("EOF") + " directive");
        m_figures.lineDone();
        m_figures.linesDropped(f.lines.size() - f.index - 1); // the rest of the file is not read
        endIncludeFrame();
        return;
    case Phase::AfterLineSent:
        nextLine();
        return;
    case Phase::AfterYield:
    case Phase::LineDone:
        break; // not used by include files
    }
}

void UploadEngine::nextLine()
{
    Frame &f = m_frames.back();
    ++f.index;
    f.phase = Phase::LineStart;
    if (m_figures.lineDone())
        showFigures();
}

// ParseIncludeFile, up to the start of the file's loop.
void UploadEngine::beginInclude(const QByteArray &name)
{
    if (includeAlreadyListed(name, m_included, m_host->currentFileName())) {
        showWarning(WarningKind::AlreadyIncluded, "Include File " + name + " already included! SKIPPING it now!");
        return;
    }
    m_included.append(name);
    ++m_level;
    m_host->setIncludeLevel(m_level);

    // A relative name is looked up beside the including file first, then in the current
    // folder (where the open and save dialogs leave it). The one path found is read, is
    // where the file's own includes are looked up, and names its lines.
    const QByteArray including = m_frames.size() > 1 ? m_frames.back().path : m_host->currentFileName();
    const QByteArray path = resolveIncludeName(name, including);
    // Only a regular file of a sane size: a device, FIFO or socket could block the
    // program or fill its memory. Why it was refused goes to the log too.
    RegularFile::Result file;
    if (!name.isEmpty())
        file = RegularFile::read(QFile::decodeName(path));
    if (name.isEmpty() || file.outcome != RegularFile::Outcome::Read) {
        log("ERROR -Include file " + quoted(name) + " not found! ");
        if (!name.isEmpty() && file.outcome != RegularFile::Outcome::Missing)
            log("Include file " + quoted(path) + ' ' + file.why.toLocal8Bit());
        showWarning(WarningKind::NotFound, "Include File not found: " + name);
        return;
    }
    Frame frame;
    frame.lines = splitTextLines(file.data);
    file.data = QByteArray();
    frame.name = name;
    frame.path = path;
    m_frames.push_back(std::move(frame));
    m_figures.includeOpened(m_frames.back().lines.size());
    showFigures(); // the total has grown: the bar and the label show it now, not a line later
    m_host->includeViewOpened(m_level, name, m_frames.back().lines);
    log("File " + quoted(name) + " found and to be parsed now ");
    if (m_host->clearScreenAtInclude())
        m_host->clearTerminal();
}

// The end of an include file's parse, whichever way it ended.
void UploadEngine::endIncludeFrame()
{
    const QByteArray name = m_frames.back().name;
    if (cancelRequested())
        log("File " + quoted(name) + " upload CANCELED! ");
    else
        log("File " + quoted(name) + " parsed ");
    m_frames.pop_back();
    m_host->includeViewClosed(m_level);
    --m_level;
    m_host->setIncludeLevel(m_level);
}

void UploadEngine::showWarning(WarningKind kind, const QByteArray &text)
{
    m_wait = Wait::Warning;
    m_warningKind = kind;
    m_warningText = text;
    m_warningClosed = false;
    const quint64 token = ++m_warningToken;
    QPointer<UploadEngine> self(this);
    m_figures.userWaitBegan();
    m_host->warn(text, [self, token] {
        if (!self || self->m_warningToken != token || self->m_wait != Wait::Warning)
            return;
        self->m_figures.userWaitEnded();
        self->m_warningClosed = true;
        self->postContinue();
    });
}

void UploadEngine::askAboutSilence()
{
    m_wait = Wait::SilenceQuestion;
    m_silenceAnswered = false;
    const quint64 token = ++m_warningToken;
    QPointer<UploadEngine> self(this);
    m_figures.userWaitBegan();
    m_host->askGoOnAfterSilence(m_silentLines, [self, token](bool goOn) {
        if (!self || self->m_warningToken != token || self->m_wait != Wait::SilenceQuestion || self->m_silenceAnswered)
            return;
        self->m_figures.userWaitEnded();
        self->m_silenceAnswered = true;
        self->m_goOnAfterSilence = goOn;
        self->postContinue();
    });
}

void UploadEngine::warningDone()
{
    switch (m_warningKind) {
    case WarningKind::AlreadyIncluded:
        log(m_warningText);
        break;
    case WarningKind::NotFound:
        m_host->includeViewClosed(m_level);
        --m_level;
        m_host->setIncludeLevel(m_level);
        break;
    }
}

// SendLineToMCU up to its wait; onContinue() finishes it.
void UploadEngine::sendLine(const QByteArray &line)
{
    const QByteArray bytes = line + m_host->boardLineEnd();
    setReplyState(ReplyState::Waiting);
    setCancelRequest(m_cancel, CancelRequest::None);
    m_wait = Wait::Reply; // before the write: a host may answer at once
    const quint64 token = ++m_lineToken;
    QString error;
    const bool written = m_host->writeToPort(bytes, &error);
    if (!m_running || m_lineToken != token)
        return; // the upload ended inside the write (the port went while a box was open)
    if (!written) {
        m_wait = Wait::None;
        writeFailed(error);
        return;
    }
    if (m_job == Job::Upload) {
        // Assigned in place: the stack's storage is reused from line to line.
        m_lastSent.frames = m_frames;
        m_lastSent.frames.back().phase = Phase::LineStart;
        m_lastSent.included = m_included;
        m_lastSent.valid = true;
    }
    // The reply timeout runs from the moment the device has taken the whole line; while
    // it takes the line, from the last bytes it took.
    startReplyTimer();
    QPointer<UploadEngine> self(this);
    m_host->watchWrite([self, token](bool) {
        if (self && self->m_running && self->m_lineToken == token && self->m_wait == Wait::Reply)
            self->entered([&] { self->startReplyTimer(); });
    });
}

void UploadEngine::startReplyTimer()
{
    m_figures.lineSent();
    m_sentAt.start();
    m_timer.start(m_timeoutMs);
}

void UploadEngine::writeFailed(const QString &error)
{
    m_timer.stop();
    if (m_job == Job::Lines) {
        endLines(LinesEnd::WriteFailed, error);
        return;
    }
    noteStop(true); // the line did not go out
    QByteArray text("Upload stopped: could not write to the serial port");
    if (!error.isEmpty())
        text += " (" + error.toLocal8Bit() + ')';
    stopUpload(text);
}

// Ends the upload now, as cancelled: the reason, the cancelled line of every include
// file being parsed (innermost first), then the upload's own.
void UploadEngine::stopUpload(const QByteArray &why)
{
    noteStop(lineUnanswered());
    m_timer.stop();
    m_wait = Wait::None;
    ++m_lineToken; // callbacks of the line in flight come to nothing
    std::vector<Frame> frames;
    frames.swap(m_frames);
    m_running = false;
    SharedFlags::UploadActive = false;
    log(why);
    while (frames.size() > 1) {
        log("File " + quoted(frames.back().name) + " upload CANCELED! ");
        frames.pop_back();
        m_host->includeViewClosed(m_level);
        --m_level;
        m_host->setIncludeLevel(m_level);
    }
    // A file that was not found holds a level of its own while its box is open.
    while (m_level > 0) {
        m_host->includeViewClosed(m_level);
        --m_level;
        m_host->setIncludeLevel(m_level);
    }
    m_progress = 0;
    m_host->setProgress(m_progressMax, 0);
    endFigures();
    log("Sourcefile parsing CANCELED!");
    setCancelRequest(m_cancel, CancelRequest::None);
    m_resume = m_stopAt;
    forgetStops();
    m_host->uploadEnded(true);
    emit finished(true);
}

void UploadEngine::finish()
{
    m_timer.stop();
    // No next line shows the last line's answer: a complaint in it is this upload's.
    m_host->showLastAnswer();
    if (!m_running)
        return; // ended while the question was open (the port went)
    SharedFlags::UploadActive = false;
    const bool cancelled = cancelRequested();
    if (cancelled) {
        showFigures(); // the progress bar stays where it stopped
        endFigures();
        log("Sourcefile parsing CANCELED!");
    } else {
        m_progress = 0;
        m_host->setProgress(m_progressMax, 0);
        endFigures();
        log("Sourcefile parsing completed");
    }
    setCancelRequest(m_cancel, CancelRequest::None);
    m_running = false;
    m_wait = Wait::None;
    m_frames.clear();
    // A cancel seen only after the last line leaves nothing to resume.
    m_resume = cancelled ? m_stopAt : Snapshot();
    forgetStops();
    m_host->uploadEnded(cancelled);
    emit finished(cancelled);
}

// ---- the single-line path ----------------------------------------------------------------

bool UploadEngine::sendLines(const QList<SingleLine> &lines, QObject *promptHolder)
{
    if (m_running || !m_host->portOpen() || lines.isEmpty())
        return false;
    m_running = true;
    m_job = Job::Lines;
    m_lines = lines;
    m_lineIndex = 0;
    m_linePhase = LinePhase::Start;
    m_prompt = promptHolder;
    m_silentLines = 0;
    setCancelRequest(m_cancel, CancelRequest::None);
    entered([this] { runUnlessHeld(); });
    return true;
}

void UploadEngine::promptSeen()
{
    if (m_wait == Wait::Prompt)
        postContinue();
}

void UploadEngine::cancelPressed()
{
    if (m_wait == Wait::Prompt)
        postContinue();
}

// One step of a sendLines() job. SendLineToMCU clears CancelRequested before every
// line, so a cancel is looked at after each line's answer and before the next line.
void UploadEngine::stepLines()
{
    switch (m_linePhase) {
    case LinePhase::Start: {
        if (m_lineIndex >= m_lines.size()) {
            endLines(LinesEnd::Completed);
            return;
        }
        const SingleLine &line = m_lines.at(m_lineIndex);
        if (line.thenPrompt)
            setSdPrompt(m_prompt, SdPrompt::Waiting);
        m_linePhase = LinePhase::Answered;
        sendLine(line.text);
        return;
    }
    case LinePhase::Answered: {
        const SingleLine &line = m_lines.at(m_lineIndex);
        const bool promptDue = line.thenPrompt && sdPromptOf(m_prompt) != SdPrompt::Seen;
        // A cancel stops what is left; a job whose last line is answered is done.
        if (cancelRequested() && (promptDue || m_lineIndex + 1 < m_lines.size())) {
            endLines(LinesEnd::Cancelled);
            return;
        }
        m_linePhase = LinePhase::Prompted;
        if (promptDue) {
            m_wait = Wait::Prompt;
            m_promptTimedOut = false;
            m_promptTimer.start(m_timeoutMs);
        }
        return;
    }
    case LinePhase::Prompted:
        if (m_lines.at(m_lineIndex).thenPrompt && sdPromptOf(m_prompt) != SdPrompt::Seen) {
            endLines(cancelRequested() ? LinesEnd::Cancelled : LinesEnd::NoPrompt);
            return;
        }
        if (cancelRequested() && m_lineIndex + 1 < m_lines.size()) {
            endLines(LinesEnd::Cancelled);
            return;
        }
        ++m_lineIndex;
        m_linePhase = LinePhase::Start;
        return;
    }
}

void UploadEngine::endLines(LinesEnd end, const QString &error)
{
    m_timer.stop();
    ++m_lineToken; // callbacks of the line in flight come to nothing
    m_promptTimer.stop();
    setCancelRequest(m_cancel, CancelRequest::None);
    m_running = false;
    m_wait = Wait::None;
    m_job = Job::Upload;
    m_lines.clear();
    emit linesFinished(end, error);
}
