#pragma once
// The session log: everything the board sends and everything sent to it, in the order it
// passed, written to a file the user names. Without time stamps the file holds the bytes
// exactly as they went; with them, every line starts with the time of day and "< " for
// the board's text or "> " for ours (a line the other side interrupts is ended first, so
// that each stamped line has one direction).
#include <QByteArray>
#include <QFile>
#include <QString>

class SessionLogFormat {
public:
    enum class Direction { Received, Sent };

    explicit SessionLogFormat(bool stamps = false) : m_stamps(stamps) {}
    bool stamps() const { return m_stamps; }
    void setStamps(bool on) { m_stamps = on; }
    // The bytes to append for `bytes` going in `direction`; `stamp` is the time of day.
    QByteArray take(Direction direction, const QByteArray &bytes, const QByteArray &stamp);

private:
    bool m_stamps;
    bool m_atLineStart = true;
    bool m_afterCr = false; // the line ended with CR; an LF right after still belongs to it
    Direction m_direction = Direction::Received;
};

class SessionLog {
public:
    using Direction = SessionLogFormat::Direction;

    // Starts appending to `path`; an empty string, or the reason it cannot be opened.
    QString start(const QString &path, bool stamps);
    void stop();
    bool active() const { return m_file.isOpen(); }
    QString fileName() const { return m_path; }
    void setStamps(bool on) { m_format.setStamps(on); }
    // A text that must never reach the file (the Wi-Fi password the board set-up sends
    // in clear): every occurrence, in either direction, is written as as many '*'. The
    // few bytes at the end of a piece that could begin it wait for the next piece.
    void setSecret(const QByteArray &secret) { m_secret = secret; }
    // Writes at once (nothing waits in a buffer of ours, so a killed program loses
    // nothing that was recorded). On a failed write the log stops and the reason is returned.
    QString record(Direction direction, const QByteArray &bytes);

private:
    QString write(Direction direction, const QByteArray &bytes);

    QFile m_file;
    QString m_path;
    SessionLogFormat m_format;
    QByteArray m_secret;
    QByteArray m_held[2]; // per direction: a tail that may be the secret's start
};
