#pragma once
// The Telnet protocol of one connection, without a socket: bytes from the server go in,
// the board's text and the protocol's answers come out. libtelnet does the parsing and
// answers the server's option negotiation; we only tell it which options we take and
// answer the terminal-type request with "dumb".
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

private:
    static void onEvent(telnet_t *telnet, telnet_event_t *event, void *self);
    void handle(telnet_event_t *event);
    void noteCommand(const QByteArray &bytes);

    Callbacks m_callbacks;
    telnet_t *m_telnet = nullptr;
    bool m_telnetMode = false;
    bool m_afterCr = false; // the last byte handed to the user was a CR
    bool m_afterIac = false; // before the first command: the last byte received was a lone 0xFF
};
