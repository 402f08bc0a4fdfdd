#include "links/TelnetSession.h"

#include <libtelnet.h>

namespace {
// What we take when the server asks: we send our terminal type and let the server echo
// and suppress go-ahead; every other option is refused by the library.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr char kIac = char(255);
// A complete zlib stream that holds nothing (what zlib makes of zero bytes).
const char kEmptyZlibStream[] = {0x78, char(0x9c), 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
}

TelnetSession::TelnetSession(Callbacks callbacks) : m_callbacks(std::move(callbacks))
{
    m_telnet = telnet_init(kOptions, &TelnetSession::onEvent, 0, this);
}

TelnetSession::~TelnetSession()
{
    if (m_telnet) telnet_free(m_telnet);
}

void TelnetSession::onEvent(telnet_t *, telnet_event_t *event, void *self)
{
    static_cast<TelnetSession *>(self)->handle(event);
}

void TelnetSession::handle(telnet_event_t *event)
{
    switch (event->type) {
    case TELNET_EV_DATA: {
        // CR NUL is how Telnet sends a bare CR: the NUL is not text.
        QByteArray text;
        text.reserve(qsizetype(event->data.size));
        for (size_t i = 0; i < event->data.size; ++i) {
            const char c = event->data.buffer[i];
            if (!(c == '\0' && m_afterCr)) text += c;
            m_afterCr = c == '\r';
        }
        if (!text.isEmpty() && m_callbacks.toUser) m_callbacks.toUser(text);
        break;
    }
    case TELNET_EV_SEND:
        if (m_callbacks.toServer) m_callbacks.toServer(QByteArray(event->data.buffer, qsizetype(event->data.size)));
        break;
    case TELNET_EV_COMPRESS:
        // We refuse compression when it is offered, yet the library starts inflating at a
        // server's start marker all the same: the text after it would be taken for zlib
        // data and dropped, garbled or multiplied. A zlib stream that ends at once ends
        // the inflating here, before the library reads on, so the bytes after the marker
        // are read as they came.
        if (event->compress.state == 1) telnet_recv(m_telnet, kEmptyZlibStream, sizeof kEmptyZlibStream);
        break;
    case TELNET_EV_TTYPE:
        if (event->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(m_telnet, kTerminalType);
        break;
    case TELNET_EV_ERROR:
        if (m_callbacks.failed) m_callbacks.failed(QString::fromLatin1(event->error.msg));
        break;
    default:
        break; // warnings: the library has recovered on its own
    }
}

void TelnetSession::received(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return;
    if (!m_telnetMode) noteCommand(bytes);
    telnet_recv(m_telnet, bytes.constData(), size_t(bytes.size()));
}

// Up to a server's first command its stream is all text, where a 0xFF comes doubled: any
// other byte after a 0xFF starts a command. Seen here, not in the library's events: it
// reports a negotiation only when an option changes, so a server that only asks for
// options we refuse, or repeats a refusal, would go unnoticed.
void TelnetSession::noteCommand(const QByteArray &bytes)
{
    qsizetype i = 0;
    if (m_afterIac) {
        m_afterIac = false;
        if (bytes[0] != kIac) {
            m_telnetMode = true;
            return;
        }
        i = 1;
    }
    while ((i = bytes.indexOf(kIac, i)) >= 0) {
        if (i + 1 == bytes.size()) {
            m_afterIac = true;
            return;
        }
        if (bytes[i + 1] != kIac) {
            m_telnetMode = true;
            return;
        }
        i += 2;
    }
}

void TelnetSession::sendChar(char c)
{
    if (c == '\r' && !m_telnetMode) sendText(QByteArrayLiteral("\r\n"));
    else sendText(QByteArray(1, c));
}

void TelnetSession::sendText(const QByteArray &text)
{
    if (!text.isEmpty()) telnet_send(m_telnet, text.constData(), size_t(text.size()));
}
