#pragma once
// The Telnet protocol of one connection, without a socket: bytes from the server go in,
// the board's text and the protocol's answers come out. libtelnet does the parsing and
// answers the server's option negotiation; we only tell it which options we take and
// answer the terminal-type request with "dumb". Ahead of the library the session finds
// where each subnegotiation starts and ends (nothing more of the protocol), so that one
// longer than the library can hold is dropped whole instead of read as text.
#include <QByteArray>
#include <QString>
#include <functional>

struct telnet_t;
union telnet_event_t;

class TelnetSession {
public:
    struct Callbacks {
        std::function<void(const QByteArray &)> toServer; // bytes to write to the socket
        std::function<void(const QByteArray &)> toUser;   // the board's text
        std::function<void(const QString &)> failed;      // the stream cannot be parsed on
    };
    static constexpr const char *kTerminalType = "dumb";
    // The most data one subnegotiation may carry (0xFF counted once): what the library
    // holds. A longer one is dropped whole, up to its IAC SE.
    static constexpr qsizetype kMaxSubnegotiationBytes = 16384;

    explicit TelnetSession(Callbacks callbacks);
    ~TelnetSession();
    TelnetSession(const TelnetSession &) = delete;
    TelnetSession &operator=(const TelnetSession &) = delete;

    // Bytes as they came from the socket, in any pieces.
    void received(const QByteArray &bytes);
    // One typed character. A CR goes out as CR LF until the server has sent a Telnet
    // command of its own (a plain TCP server, such as the board's, never does); from
    // then on as a bare CR.
    void sendChar(char c);
    // Text as it is (a 0xFF byte is doubled, as Telnet wants).
    void sendText(const QByteArray &text);
    // True once the server has sent any Telnet command.
    bool telnetMode() const { return m_telnetMode; }
    // Subnegotiations dropped for their length so far.
    int droppedSubnegotiations() const { return m_dropped; }

private:
    static void onEvent(telnet_t *telnet, telnet_event_t *event, void *self);
    void handle(telnet_event_t *event);
    void commandByte(char c, QByteArray *out);
    void addSubData(const char *raw, qsizetype rawSize, qsizetype data);

    // Where the stream stands between a server's bytes: in text, after an IAC, before the
    // option byte of a negotiation, or inside a subnegotiation (before its option byte,
    // in its data, after an IAC in its data).
    enum class Frame { Text, Iac, Option, SubOption, SubData, SubIac };

    Callbacks m_callbacks;
    telnet_t *m_telnet = nullptr;
    Frame m_frame = Frame::Text;
    QByteArray m_sub;      // the subnegotiation under way, as it came, IAC SB first
    qsizetype m_subData = 0; // its data bytes so far, 0xFF counted once
    bool m_subTooLong = false;
    int m_dropped = 0;
    bool m_telnetMode = false;
    bool m_afterCr = false; // the last byte handed to the user was a CR
};
