#include "Board.h"

#include "SdCard.h"
#include "Telnet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace boardsim {

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char BS = '\x08';
constexpr char DEL = '\x7f';
constexpr int kSliceSteps = 20000;
constexpr auto kBootTime = std::chrono::milliseconds(200);
// Paced: a running program goes on while no more than this is left to print (the chip's
// transmit register and a little slack), so that its output keeps the line busy.
constexpr int kPacedRoomChars = 16;

std::string_view firstWord(std::string_view line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const std::size_t end = line.find_first_of(" \t", start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}
}  // namespace

Board::Board(const Flavour& flavour, BoardSettings settings, Output& output, Peripherals peripherals)
    : flavour_(flavour),
      settings_(std::move(settings)),
      out_(output),
      peripherals_(peripherals),
      forth_(flavour, peripherals),
      rxCap_(std::size_t(settings_.rxBufferBytes < 0 ? flavour.rxBufferBytes : settings_.rxBufferBytes)),
      t_(Clock::now())
{
    out_.setCharTime(settings_.charTime);
}

void Board::powerOn()
{
    reply(fillTemplate(flavour_.banner, forth_, {}, flavour_.powerOnCause));
}

void Board::resetByHost(Clock::time_point now)
{
    t_ = std::max(t_, now);
    forth_.reset();
    resetPeripherals();
    loseInput();
    line_.clear();
    state_ = State::Booting;
    until_ = t_ + kBootTime;
}

void Board::loseInput()
{
    wire_.clear();
    rx_.clear();
    rxPos_ = 0;
    telnetIn_.clear();
    telnetPos_ = 0;
    skipLf_ = false;
}

// The chip restarts: the card is to be begun again, the network and its server are gone.
void Board::resetPeripherals()
{
    if (peripherals_.sd)
        peripherals_.sd->eject();
    if (peripherals_.telnet)
        peripherals_.telnet->boardReset();
}

void Board::receiveTelnet(std::string_view bytes, Clock::time_point now)
{
    if (!bytes.empty() && state_ != State::Booting)
        telnetIn_.emplace_back(now, std::string(bytes));
}

void Board::receive(std::string_view bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    if (wire_.empty()) {
        // The first byte has arrived one character time after the host wrote it, and
        // never before the one ahead of it.
        wireNextAt_ = out_.paced() ? std::max(now, wireNextAt_) + settings_.charTime : now;
    }
    wire_.insert(wire_.end(), bytes.begin(), bytes.end());
}

bool Board::idle() const
{
    return state_ == State::Typing && rxPos_ == rx_.size() && out_.lineFreeAt() <= t_;
}

std::optional<Clock::time_point> Board::nextDelivery() const
{
    if (wire_.empty())
        return std::nullopt;
    return wireNextAt_;
}

std::optional<Clock::time_point> Board::nextAction() const
{
    switch (state_) {
    case State::Booting:
    case State::Compiling:
    case State::Sleeping:
        return until_;
    case State::Running:
        if (out_.paced())
            return std::max(runAt_, out_.lineFreeAt() - kPacedRoomChars * settings_.charTime);
        if (out_.backlog() > kOutputRoom)
            return std::nullopt;  // the host is slow to read: wait for the pty to drain
        return runAt_;
    case State::Typing: {
        // Reads the next byte once what it printed has left (paced), buffer first.
        Clock::time_point at = std::max(t_, out_.lineFreeAt());
        if (rxPos_ < rx_.size())
            return at;
        if (!telnetIn_.empty())
            return std::max(at, telnetIn_.front().first);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

bool Board::readyToRun() const
{
    return state_ == State::Running && !out_.paced() && out_.backlog() <= kOutputRoom;
}

std::optional<Clock::time_point> Board::pump(Clock::time_point now)
{
    for (;;) {
        const std::optional<Clock::time_point> action = nextAction();
        const std::optional<Clock::time_point> delivery = nextDelivery();
        // On a tie the board goes first: it empties its buffer before the next byte lands.
        const bool boardFirst = action && (!delivery || *action <= *delivery);
        const std::optional<Clock::time_point> at = boardFirst ? action : delivery;
        if (!at)
            return std::nullopt;
        if (*at > now)
            return at;
        t_ = std::max(t_, *at);
        if (!boardFirst) {
            deliver();
        } else if (!act(now)) {
            return now;
        }
    }
}

void Board::deliver()
{
    const char c = wire_.front();
    wire_.pop_front();
    if (out_.paced())
        wireNextAt_ += settings_.charTime;
    if (state_ == State::Booting)
        return;
    if (idle()) {
        read(c);  // the chip waits for input: it takes the byte as it lands
        return;
    }
    if (rxCap_ != 0 && rx_.size() - rxPos_ >= rxCap_) {
        ++dropped_;
        return;
    }
    if (rxPos_ == rx_.size()) {
        rx_.clear();
        rxPos_ = 0;
    }
    rx_ += c;
}

void Board::read(char c)
{
    if (dropped_ > 0) {
        std::fprintf(stderr, "korvex-boardsim: receive buffer full (%zu bytes): %llu bytes lost while the board was busy\n",
                     rxCap_, static_cast<unsigned long long>(dropped_));
        dropped_ = 0;
    }
    if (readRecordFd_ >= 0) {
        while (::write(readRecordFd_, &c, 1) < 0 && errno == EINTR) {
        }
    }
    takeByte(c);
}

bool Board::act(Clock::time_point now)
{
    switch (state_) {
    case State::Booting:
        state_ = State::Typing;
        powerOn();
        return true;
    case State::Compiling:
        startLine();
        return true;
    case State::Sleeping:
        state_ = State::Running;
        runAt_ = t_;
        return true;
    case State::Running: {
        const Forth::Run r = forth_.run(kSliceSteps);
        std::string printed = forth_.takeOutput();
        if (r == Forth::Run::Finished) {
            finishLine(std::move(printed));
            return true;
        }
        reply(printed);
        if (r == Forth::Run::Sleep) {
            state_ = State::Sleeping;
            // The chip sleeps once it has printed what came before.
            until_ = std::max(t_, out_.lineFreeAt()) + std::chrono::milliseconds(forth_.sleepMs());
            return true;
        }
        // More to run: let the poll loop serve the pty first; bytes that land meanwhile
        // come before the next slice.
        runAt_ = std::max(t_, now) + std::chrono::nanoseconds(1);
        return false;
    }
    case State::Typing:
        if (rxPos_ < rx_.size()) {
            read(rx_[rxPos_++]);
        } else if (!telnetIn_.empty()) {
            const std::string& bytes = telnetIn_.front().second;
            const char c = bytes[telnetPos_++];
            if (telnetPos_ == bytes.size()) {
                telnetIn_.pop_front();
                telnetPos_ = 0;
            }
            takeByte(c);
        }
        return true;
    }
    return true;
}

void Board::takeByte(char c)
{
    if (skipLf_) {
        skipLf_ = false;
        if (c == LF)
            return;  // CR LF ends one line
    }
    switch (c) {
    case CR:
        skipLf_ = true;
        endOfLine();
        break;
    case LF:
        endOfLine();
        break;
    case BS:
    case DEL:
        if (!line_.empty()) {
            line_.pop_back();
            echo("\x08 \x08");
        }
        break;
    default:
        line_ += c;
        echo({&c, 1});
        break;
    }
}

void Board::endOfLine()
{
    ++lines_;
    echo(flavour_.lineEndEcho);
    if (settings_.floodBytes > 0 && !flooded_) {
        flooded_ = true;
        out_.sendFlood(settings_.floodBytes, t_);
        out_.send("FLOOD-END\r\n", t_);
    }
    if (settings_.delayMs > 0) {
        state_ = State::Compiling;
        until_ = t_ + std::chrono::milliseconds(settings_.delayMs);
    } else {
        startLine();
    }
}

void Board::startLine()
{
    std::string line;
    line.swap(line_);
    if (settings_.complainAt.count(lines_)) {
        forth_.abort();
        std::string r = faultText(flavour_.injectedFault, firstWord(line));
        if (flavour_.okAfterFault)
            r += fillTemplate(flavour_.okReply, forth_);
        reply(r);
        state_ = State::Typing;
        return;
    }
    forth_.beginLine(std::move(line));
    state_ = State::Running;
    runAt_ = t_;
}

void Board::finishLine(std::string r)
{
    state_ = State::Typing;
    const Fault f = forth_.fault();
    switch (f) {
    case Fault::None:
        r += fillTemplate(forth_.compiling() ? flavour_.compilingReply : flavour_.okReply, forth_);
        break;
    case Fault::Crash:
        // The chip resets: what it had received but not read is gone with it.
        forth_.reset();
        resetPeripherals();
        loseInput();
        r += flavour_.crashText;
        r += fillTemplate(flavour_.banner, forth_, {}, flavour_.crashCause);
        break;
    default:
        r += faultText(f, forth_.faultWord());
        if (flavour_.okAfterFault)
            r += fillTemplate(flavour_.okReply, forth_);
        break;
    }
    reply(r);
}

std::string Board::faultText(Fault f, std::string_view word) const
{
    std::string_view t;
    switch (f) {
    case Fault::Unknown: t = flavour_.unknownText; break;
    case Fault::CompileOnly: t = flavour_.compileOnlyText; break;
    case Fault::AlreadyDefined: t = flavour_.alreadyDefinedText; break;
    case Fault::Underflow: t = flavour_.underflowText; break;
    case Fault::Overflow: t = flavour_.overflowText; break;
    case Fault::Structure: t = flavour_.structureText; break;
    case Fault::None:
    case Fault::Crash: break;
    }
    return fillTemplate(t, forth_, word);
}

void Board::echo(std::string_view bytes)
{
    out_.send(bytes, t_);
    if (peripherals_.telnet)
        peripherals_.telnet->send(bytes);
}

void Board::reply(const std::string& bytes)
{
    if (settings_.splitEscape)
        out_.sendSplitAtEscape(bytes, t_);
    else
        out_.send(bytes, t_);
    if (peripherals_.telnet)
        peripherals_.telnet->send(bytes);
}

}  // namespace boardsim
