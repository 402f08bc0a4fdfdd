// The Telnet data path: a server's bytes in, the board's text out, and typed text out to
// the server. Input: one byte of settings (which of the two forms below, and how the
// stream is cut into the socket's pieces), then
// - as they are: any bytes from the server. The text handed on is the same however the
//   bytes are cut, holds no byte the server did not send (it is a subsequence of them),
//   and is all of them, bare CR NUL aside, while the server sends no Telnet command. What
//   goes back to the server is at most twice what came (the answers stay in proportion).
// - as a program that builds a well-formed stream: text (0xFF doubled), commands,
//   negotiations and subnegotiations of any option, also ones around the longest the
//   session takes. The text handed on is exactly the text put in (a subnegotiation too
//   long is dropped whole, never shown), and what we type goes out with 0xFF doubled and
//   arrives unchanged at the other end.
#include "FuzzCheck.h"
#include "links/TelnetSession.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace {
constexpr char IAC = char(255), SB = char(250), SE = char(240);

struct Wire {
    QByteArray toServer, toUser;
    QStringList failures;
    std::unique_ptr<TelnetSession> session = std::make_unique<TelnetSession>(TelnetSession::Callbacks{
        [this](const QByteArray &x) { toServer += x; },
        [this](const QByteArray &x) { toUser += x; },
        [this](const QString &why) { failures << why; }});
};

// The text as the user sees it: a CR NUL is a bare CR.
QByteArray withoutCrNul(const QByteArray &text)
{
    QByteArray out;
    bool afterCr = false;
    for (const char c : text) {
        if (!(c == '\0' && afterCr)) out += c;
        afterCr = c == '\r';
    }
    return out;
}

QByteArray bytes(std::initializer_list<char> list) { return QByteArray(list.begin(), qsizetype(list.size())); }

QByteArray iacDoubled(QByteArray text) { return text.replace(QByteArray(1, IAC), QByteArray(2, IAC)); }

bool isSubsequence(const QByteArray &part, const QByteArray &whole)
{
    qsizetype at = 0;
    for (const char c : part) {
        while (at < whole.size() && whole[at] != c) ++at;
        if (at == whole.size()) return false;
        ++at;
    }
    return true;
}

// Feeds the stream in pieces of 1 to 16 bytes, cut where the seed says.
void feedInPieces(Wire *w, const QByteArray &stream, unsigned seed)
{
    for (qsizetype p = 0; p < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype n = std::min<qsizetype>(stream.size() - p, 1 + qsizetype((seed >> 16) % 16));
        w->session->received(stream.mid(p, n));
        p += n;
    }
}

// Reads the program: each step a byte that says what comes next and bytes it takes.
struct Built {
    QByteArray stream, text;
    bool commands = false;
    int tooLong = 0; // subnegotiations longer than the session takes
};
Built build(const QByteArray &program)
{
    Built out;
    qsizetype p = 0;
    auto next = [&] { return p < program.size() ? program[p++] : '\0'; };
    while (p < program.size()) {
        const uchar step = uchar(next());
        switch (step % 4) {
        case 0: { // text
            const QByteArray t = program.mid(p, step / 4 % 24);
            p += t.size();
            out.text += t;
            out.stream += iacDoubled(t);
            break;
        }
        case 1: { // a command of two bytes: NOP, GA, AYT, ...
            const char cmd = char(241 + step / 4 % 9);
            out.stream += bytes({IAC, cmd});
            out.commands = true;
            break;
        }
        case 2: { // WILL, WONT, DO, DONT of any option
            const char verb = char(251 + step / 4 % 4);
            out.stream += bytes({IAC, verb, next()});
            out.commands = true;
            break;
        }
        default: { // a subnegotiation of any option, its data 0xFF-doubled
            const char option = next();
            const int length = step / 4 % 24;
            QByteArray body;
            if (length < 20) {
                body = program.mid(p, length);
                p += body.size();
            } else {
                // Around the longest taken: one byte less, the longest, one more, far more.
                const qsizetype most = TelnetSession::kMaxSubnegotiationBytes;
                const qsizetype size[] = {most - 1, most, most + 1, most + 1000};
                body = QByteArray(size[length - 20], next());
                if (body.size() > most) ++out.tooLong;
            }
            out.stream += bytes({IAC, SB, option}) + iacDoubled(body) + bytes({IAC, SE});
            out.commands = true;
            break;
        }
        }
    }
    return out;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const unsigned settings = data[0];
    const QByteArray input = fuzzBytes(data + 1, size - 1);

    if (!(settings & 1)) {
        Wire whole, cut;
        whole.session->received(input);
        feedInPieces(&cut, input, settings);
        FUZZ_CHECK(cut.toUser == whole.toUser && cut.toServer == whole.toServer);
        FUZZ_CHECK(cut.failures == whole.failures);
        FUZZ_CHECK(cut.session->telnetMode() == whole.session->telnetMode());
        FUZZ_CHECK(isSubsequence(whole.toUser, input)); // nothing made up
        FUZZ_CHECK(whole.toServer.size() <= 2 * input.size());
        if (!input.contains(IAC)) {
            FUZZ_CHECK(whole.toUser == withoutCrNul(input));
            FUZZ_CHECK(whole.toServer.isEmpty() && whole.failures.isEmpty() && !whole.session->telnetMode());
        }
        return 0;
    }

    // The last NUL-separated part is what the user types; the rest builds the stream.
    const qsizetype cutAt = input.lastIndexOf('\0');
    const QByteArray typed = cutAt < 0 ? QByteArray() : input.mid(cutAt + 1);
    const Built built = build(cutAt < 0 ? input : input.left(cutAt));
    Wire w;
    feedInPieces(&w, built.stream, settings);
    FUZZ_CHECK(w.toUser == withoutCrNul(built.text));
    FUZZ_CHECK(w.session->telnetMode() == built.commands);
    FUZZ_CHECK(w.session->droppedSubnegotiations() == built.tooLong);
    FUZZ_CHECK(w.failures.isEmpty());

    // Typed text goes out as it is, 0xFF doubled, after the answers to the negotiation.
    const qsizetype answered = w.toServer.size();
    w.session->sendText(typed);
    FUZZ_CHECK(w.toServer.mid(answered) == iacDoubled(typed));
    // and reaches a peer of the same kind as it was typed.
    Wire peer;
    feedInPieces(&peer, w.toServer.mid(answered), settings >> 1);
    FUZZ_CHECK(peer.toUser == withoutCrNul(typed) && peer.failures.isEmpty() && !peer.session->telnetMode());

    // One typed CR: CR LF for a plain server, a bare CR once the server speaks Telnet.
    const qsizetype before = w.toServer.size();
    w.session->sendChar('\r');
    FUZZ_CHECK(w.toServer.mid(before) == (built.commands ? QByteArray("\r") : QByteArray("\r\n")));
    return 0;
}
