#include "source/UploadProgress.h"

#include <cmath>

UploadProgress::UploadProgress() { m_steady.start(); }

void UploadProgress::setClock(Clock clock) { m_clock = std::move(clock); }

qint64 UploadProgress::now() const { return m_clock ? m_clock() : m_steady.elapsed(); }

void UploadProgress::start(qint64 lines)
{
    m_running = true;
    m_startMs = now();
    m_endMs = -1;
    m_lastShownMs = m_startMs;
    m_done = 0;
    m_total = qMax<qint64>(0, lines);
    m_sentMs = -1;
    m_replyMs = -1;
    m_userWaits = 0;
    m_userWaitedMs = 0;
}

void UploadProgress::includeOpened(qint64 lines) { m_total += qMax<qint64>(0, lines); }

void UploadProgress::linesDropped(qint64 lines) { m_total = qMax(m_done, m_total - qMax<qint64>(0, lines)); }

bool UploadProgress::lineDone()
{
    ++m_done;
    if (m_done > m_total)
        m_total = m_done; // never more done than known
    const qint64 t = now();
    if (t - m_lastShownMs < kDisplayIntervalMs)
        return false;
    m_lastShownMs = t;
    return true;
}

void UploadProgress::shown() { m_lastShownMs = now(); }

void UploadProgress::end()
{
    if (!m_running)
        return;
    m_running = false;
    m_endMs = now();
    if (m_userWaits > 0) {
        m_userWaitedMs += m_endMs - m_userWaitFromMs;
        m_userWaits = 0;
    }
}

void UploadProgress::userWaitBegan()
{
    if (!m_running)
        return;
    if (m_userWaits++ == 0)
        m_userWaitFromMs = now();
}

void UploadProgress::userWaitEnded()
{
    if (m_userWaits <= 0 || --m_userWaits > 0)
        return;
    m_userWaitedMs += now() - m_userWaitFromMs;
}

void UploadProgress::lineSent()
{
    m_sentMs = now();
    m_replyMs = -1;
}

void UploadProgress::replyIn()
{
    if (m_sentMs >= 0 && m_replyMs < 0)
        m_replyMs = now() - m_sentMs;
}

qint64 UploadProgress::takeSlowReply()
{
    const qint64 ms = m_replyMs;
    m_sentMs = -1;
    m_replyMs = -1;
    return ms > kSlowReplyMs ? ms : -1;
}

qint64 UploadProgress::elapsedMs() const
{
    const qint64 until = m_endMs >= 0 ? m_endMs : now();
    const qint64 waiting = m_userWaits > 0 ? until - m_userWaitFromMs : 0;
    return qMax<qint64>(0, until - m_startMs - m_userWaitedMs - waiting);
}

double UploadProgress::linesPerSecond() const
{
    const qint64 ms = elapsedMs();
    if (ms <= 0 || m_done <= 0)
        return 0.0;
    return double(m_done) * 1000.0 / double(ms);
}

qint64 UploadProgress::msLeft() const
{
    const double rate = linesPerSecond();
    if (rate <= 0.0)
        return -1;
    return qint64(std::ceil(double(m_total - m_done) * 1000.0 / rate));
}

QByteArray UploadProgress::clockText(qint64 ms)
{
    const qint64 s = (qMax<qint64>(0, ms) + 999) / 1000;
    const qint64 h = s / 3600, m = s / 60 % 60, sec = s % 60;
    auto two = [](qint64 v) { return QByteArray::number(v).rightJustified(2, '0'); };
    if (h > 0)
        return QByteArray::number(h) + ':' + two(m) + ':' + two(sec);
    return QByteArray::number(m) + ':' + two(sec);
}

QByteArray UploadProgress::rateText(double perSecond)
{
    if (perSecond >= 9.95)
        return QByteArray::number(qRound64(perSecond));
    return QByteArray::number(perSecond, 'f', 1);
}

QString UploadProgress::displayText() const
{
    if (!m_running && m_endMs >= 0)
        return QString::fromLatin1(summary());
    QByteArray text = QByteArray::number(m_done) + " of " + QByteArray::number(m_total) + " lines";
    const double rate = linesPerSecond();
    if (rate > 0.0)
        text += ", " + rateText(rate) + " lines/s, " + clockText(msLeft()) + " left";
    return QString::fromLatin1(text);
}

QByteArray UploadProgress::summary() const
{
    const qint64 ms = elapsedMs();
    QByteArray text = QByteArray::number(m_done) + (m_done == 1 ? " line in " : " lines in ")
        + QByteArray::number(double(ms) / 1000.0, 'f', 1) + " s";
    const double rate = linesPerSecond();
    if (rate > 0.0)
        text += " (" + rateText(rate) + " lines/s)";
    return text;
}

QByteArray UploadProgress::slowReplyText(qint64 ms, const QByteArray &place, const QByteArray &line)
{
    return "Slow reply (" + QByteArray::number(double(ms) / 1000.0, 'f', 1) + " s) at " + place + ": " + line;
}
