/*
 * Appends both directions of a session to a file, with the secret masked and, if wanted, a stamp
 * on each line. record() masks and may hold back a tail; write() passes the rest through
 * SessionLogFormat::take to the file. Line state and held tails last from piece to piece: stop()
 * writes the tails out, and start() begins with a fresh formatter.
 */
#include "session/SessionLog.h"

#include "platform/SafeFile.h"

#include <QTime>

#include <unistd.h>

#include <utility>

QByteArray SessionLogFormat::take(Direction direction, const QByteArray &bytes, const QByteArray &stamp)
{
    if (!m_stamps) return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 32);
    for (char c : bytes) {
        if (m_afterCr && c != '\n') {
            out += '\n'; // a line ended by CR alone: stamped lines stay one per text line
            m_afterCr = false;
            m_atLineStart = true;
        }
        // With T as the stamp, received "ok" and then sent "1" give "T < ok", a line break and "T
        // > 1".
        if (!m_atLineStart && direction != m_direction) {
            out += '\n';
            m_atLineStart = true;
            m_afterCr = false;
        }
        if (m_atLineStart && !(m_afterCr && c == '\n')) {
            out += stamp;
            out += direction == Direction::Sent ? " > " : " < ";
            m_atLineStart = false;
            // Set only together with a stamp, so it names the side that owns the open line.
            m_direction = direction;
        }
        out += c;
        if (c == '\n') {
            m_atLineStart = true;
            m_afterCr = false;
        } else if (c == '\r') {
            m_afterCr = true;
        }
    }
    if (m_afterCr) m_atLineStart = false; // a following LF joins this line
    return out;
}

QString SessionLog::start(const QString &path, bool stamps)
{
    stop();
    m_format = SessionLogFormat(stamps);
    // A link another user planted in a shared folder is not appended through, and only a
    // regular file is a log.
    QString why;
    const int fd = SafeFile::openForAppend(path, &why);
    if (fd < 0) return QStringLiteral("Cannot open the session log \"%1\": it %2.").arg(path, why);
    // Once this open succeeds, m_file owns fd and closes it; if it fails, fd is still ours to
    // close.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("Cannot open the session log \"%1\": %2").arg(path, m_file.errorString());
    }
    m_path = path;
    return QString();
}

void SessionLog::stop()
{
    if (!m_file.isOpen()) return;
    // A held tail that never became the secret is part of the session.
    for (Direction d : {Direction::Received, Direction::Sent}) {
        const QByteArray held = std::exchange(m_held[int(d)], QByteArray());
        // Goes straight to write(), since record() would hold the same tail back again. A failed
        // write closes the file, so isOpen() is asked anew for each direction.
        if (!held.isEmpty() && m_file.isOpen()) write(d, held);
    }
    if (m_file.isOpen()) m_file.close();
}

QString SessionLog::record(Direction direction, const QByteArray &bytes)
{
    if (!m_file.isOpen() || bytes.isEmpty()) return QString();
    if (m_secret.isEmpty()) return write(direction, bytes);
    QByteArray &held = m_held[int(direction)];
    QByteArray data = held + bytes;
    held.clear();
    data.replace(m_secret, QByteArray(m_secret.size(), '*'));
    // The longest match must win: with secret "aab" and data "aa", holding one byte would write
    // the other, and a following "b" would no longer complete the secret.
    for (qsizetype k = qMin(m_secret.size() - 1, data.size()); k > 0; --k) {
        if (data.endsWith(m_secret.left(k))) {
            held = data.right(k);
            data.chop(k);
            break;
        }
    }
    return write(direction, data);
}

QString SessionLog::write(Direction direction, const QByteArray &bytes)
{
    if (bytes.isEmpty()) return QString();
    // Taken once, so all lines begun in this piece carry the same time.
    const QByteArray stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    const QByteArray out = m_format.take(direction, bytes, stamp);
    if (m_file.write(out) != out.size()) {
        // The reason is built before close(), which clears the error text. Emptying the tails
        // below keeps them out of the next log.
        const QString reason = QStringLiteral("Writing the session log \"%1\" failed: %2 - the log is stopped.")
                                   .arg(m_path, m_file.errorString());
        m_file.close();
        m_held[0].clear();
        m_held[1].clear();
        return reason;
    }
    return QString();
}
