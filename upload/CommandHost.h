#pragma once
// The upload engine's host for the command line. The link to the board is the same board
// session the window uses (its serial port, read loop, reply rule and complaint probe),
// without a display: the board's replies go to standard output, complaints and warnings
// to standard error in the FILE:LINE: form editors jump to, progress to standard error
// when it is a terminal.
#include "common/SharedFlags.h"
#include "session/BoardSession.h"
#include "source/UploadEngine.h"
#include "upload/UploadOptions.h"

#include <QObject>

class CommandHost : public QObject, public UploadHost {
    Q_OBJECT
public:
    enum Status { Sent = 0, Complained = 1, Usage = 2, CannotOpen = 3, Interrupted = 130 };

    explicit CommandHost(const UploadOptions &options, QObject *parent = nullptr);
    ~CommandHost() override;

    // Opens the port (not for a dry run) and starts the upload. False when nothing could
    // start; status() then says why (the message is printed).
    bool start(const QList<QByteArray> &lines);
    // Ctrl-C: the upload stops after the line in flight.
    void interrupt();
    int status() const { return m_status; }

    // UploadHost
    QByteArray boardLineEnd() const override { return m_options.boardType().lineEnd; }
    bool portOpen() const override { return m_options.dryRun || m_session.serialOpen(); }
    bool writeToPort(const QByteArray &bytes, QString *error) override;
    void watchWrite(std::function<void(bool all)> written) override;
    // Not while a complaint in the reply waits to be reported with the line it belongs to.
    bool mayWriteAtReply() const override { return !m_complaint; }
    void addLogLine(const QByteArray &) override {}
    void clearTerminal() override {}
    void repaintTerminal() override {}
    void setProgress(int, int) override {}
    void setIncludeLevel(int level) override { m_level = level; }
    void includeViewOpened(int, const QByteArray &, const QList<QByteArray> &) override {}
    void includeViewClosed(int) override {}
    QByteArray currentFileName() const override { return m_fileName; }
    bool skipComments() const override { return m_options.skipComments; }
    bool acceptIncludes() const override { return m_options.includes; }
    bool clearScreenAtInclude() const override { return false; }
    void warn(const QByteArray &text, std::function<void()> done) override;
    void askGoOnAfterSilence(int lines, std::function<void(bool goOn)> answer) override;
    void uploadEnded(bool cancelled) override;
    void lineReached(const QByteArray &file, int line) override;
    void uploadFiguresChanged(const UploadProgress &figures) override;

signals:
    void done(int status);

private:
    bool openPort();
    void onReceived(const QByteArray &chunk);
    void onComplaint();
    void onLinkLost(const QString &device);
    void onReplyState(ReplyState state);
    void reportComplaint();
    void setStatus(Status s);
    void stop();
    QByteArray where() const;
    void clearProgress();

    UploadOptions m_options;
    QByteArray m_fileName;
    BoardSession m_session;
    QObject m_cancel;
    UploadEngine m_engine;
    int m_status = Sent;
    bool m_statusSet = false;
    bool m_boardGone = false;

    // The line in hand and the board's reply to it.
    QByteArray m_file;
    QByteArray m_reachedFile; // the engine's name of m_file's file
    int m_line = 0;
    QByteArray m_replyText; // since the line was written
    bool m_complaint = false;

    // Progress.
    bool m_progressShown = false;
    const bool m_progressWanted;
    int m_level = 0;
};
