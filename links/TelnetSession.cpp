#include "links/TelnetSession.h"

#include <cstring>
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

constexpr char kIac = char(TELNET_IAC), kSb = char(TELNET_SB), kSe = char(TELNET_SE);
const char kDoubledIac[] = {kIac, kIac};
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
    // Most pieces are text alone: on to the library as they are.
    if (m_frame == Frame::Text && !bytes.contains(kIac)) {
        telnet_recv(m_telnet, bytes.constData(), size_t(bytes.size()));
        return;
    }
    QByteArray out; // what the library reads now, in the order it came
    const char *const p = bytes.constData();
    const qsizetype n = bytes.size();
    // Up to the next IAC from i, or n.
    auto nextIac = [&](qsizetype i) {
        const void *at = std::memchr(p + i, uchar(kIac), size_t(n - i));
        return at ? qsizetype(static_cast<const char *>(at) - p) : n;
    };
    qsizetype i = 0;
    while (i < n) {
        switch (m_frame) {
        case Frame::Text: {
            const qsizetype end = nextIac(i);
            out.append(p + i, end - i);
            i = end;
            if (i < n) { // the IAC waits until we know what it starts
                ++i;
                m_frame = Frame::Iac;
            }
            break;
        }
        case Frame::Iac:
            commandByte(p[i++], &out);
            break;
        case Frame::Option:
            out += p[i++];
            m_frame = Frame::Text;
            break;
        case Frame::SubOption:
            if (!m_subTooLong) m_sub += p[i];
            ++i;
            m_frame = Frame::SubData;
            break;
        case Frame::SubData: {
            const qsizetype end = nextIac(i);
            addSubData(p + i, end - i, end - i);
            i = end;
            if (i < n) {
                ++i;
                m_frame = Frame::SubIac;
            }
            break;
        }
        case Frame::SubIac: {
            const char c = p[i++];
            if (c == kIac) { // a 0xFF in the data
                addSubData(kDoubledIac, 2, 1);
                m_frame = Frame::SubData;
                break;
            }
            // IAC SE ends it. The library ends it at any other command as well, and then
            // reads that command: it gets the subnegotiation closed by IAC SE, then the command.
            if (!m_subTooLong) out += m_sub + QByteArray(kDoubledIac, 1) + kSe;
            m_sub = QByteArray();
            m_frame = Frame::Text;
            if (c != kSe) commandByte(c, &out);
            break;
        }
        }
    }
    if (!out.isEmpty()) telnet_recv(m_telnet, out.constData(), size_t(out.size()));
}

// The byte after an IAC outside a subnegotiation. Up to a server's first command its
// stream is all text, where a 0xFF comes doubled: any other byte after an IAC is a command,
// and from then on the server speaks Telnet. Seen here, not in the library's events: it
// reports a negotiation only when an option changes, so a server that only asks for
// options we refuse, or repeats a refusal, would go unnoticed.
void TelnetSession::commandByte(char c, QByteArray *out)
{
    if (c == kIac) {
        out->append(kDoubledIac, 2);
        m_frame = Frame::Text;
        return;
    }
    m_telnetMode = true;
    if (c == kSb) {
        // Kept back until its end: only then do we know whether the library can hold it.
        m_sub = QByteArray(kDoubledIac, 1) + kSb;
        m_subData = 0;
        m_subTooLong = false;
        m_frame = Frame::SubOption;
        return;
    }
    *out += kIac;
    *out += c;
    const uchar command = uchar(c);
    m_frame = command >= TELNET_WILL && command <= TELNET_DONT ? Frame::Option : Frame::Text;
}

// Data bytes of the subnegotiation under way: raw as they came, data as the library counts them.
void TelnetSession::addSubData(const char *raw, qsizetype rawSize, qsizetype data)
{
    if (m_subTooLong) return;
    if (m_subData + data > kMaxSubnegotiationBytes) {
        // Longer than the library holds: it would cut it off and read the rest as text.
        m_subTooLong = true;
        m_sub = QByteArray();
        ++m_dropped;
        return;
    }
    m_subData += data;
    m_sub.append(raw, rawSize);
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
