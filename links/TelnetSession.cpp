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
    case TELNET_EV_IAC:
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
    case TELNET_EV_SUBNEGOTIATION:
        m_telnetMode = true;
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
    if (!bytes.isEmpty()) telnet_recv(m_telnet, bytes.constData(), size_t(bytes.size()));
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
