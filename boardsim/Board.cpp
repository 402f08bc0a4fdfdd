#include "Board.h"

namespace boardsim {

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char BS = '\x08';
constexpr char DEL = '\x7f';
constexpr int kSliceSteps = 20000;
constexpr auto kBootTime = std::chrono::milliseconds(200);

std::string_view firstWord(std::string_view line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const std::size_t end = line.find_first_of(" \t", start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}
}  // namespace

Board::Board(const Flavour& flavour, BoardSettings settings, Output& output)
    : flavour_(flavour), settings_(std::move(settings)), out_(output), forth_(flavour)
{
}

void Board::powerOn()
{
    out_.send(fillTemplate(flavour_.banner, forth_, {}, flavour_.powerOnCause));
}

void Board::resetByHost(Clock::time_point now)
{
    forth_.reset();
    input_.clear();
    inputPos_ = 0;
    line_.clear();
    skipLf_ = false;
    state_ = State::Booting;
    until_ = now + kBootTime;
}

void Board::receive(std::string_view bytes)
{
    if (state_ == State::Booting)
        return;
    if (inputPos_ == input_.size()) {
        input_.clear();
        inputPos_ = 0;
    }
    input_.append(bytes.data(), bytes.size());
}

std::optional<Clock::time_point> Board::pump(Clock::time_point now)
{
    for (;;) {
        switch (state_) {
        case State::Booting:
            if (now < until_)
                return until_;
            state_ = State::Typing;
            powerOn();
            break;
        case State::Compiling:
            if (now < until_)
                return until_;
            startLine();
            break;
        case State::Sleeping:
            if (now < until_)
                return until_;
            state_ = State::Running;
            break;
        case State::Running: {
            if (out_.backlog() > kOutputRoom)
                return std::nullopt;  // the host is slow to read: wait for the pty to drain
            const Forth::Run r = forth_.run(kSliceSteps);
            std::string printed = forth_.takeOutput();
            if (r == Forth::Run::Finished) {
                finishLine(std::move(printed));
                break;
            }
            reply(printed);
            if (r == Forth::Run::Sleep) {
                state_ = State::Sleeping;
                until_ = now + std::chrono::milliseconds(forth_.sleepMs());
                break;
            }
            return now;  // more to run: let the poll loop serve the pty first
        }
        case State::Typing:
            if (inputPos_ == input_.size())
                return std::nullopt;
            takeByte(input_[inputPos_++], now);
            break;
        }
    }
}

void Board::takeByte(char c, Clock::time_point now)
{
    if (skipLf_) {
        skipLf_ = false;
        if (c == LF)
            return;  // CR LF ends one line
    }
    switch (c) {
    case CR:
        skipLf_ = true;
        endOfLine(now);
        break;
    case LF:
        endOfLine(now);
        break;
    case BS:
    case DEL:
        if (!line_.empty()) {
            line_.pop_back();
            out_.send("\x08 \x08");
        }
        break;
    default:
        line_ += c;
        out_.send({&c, 1});
        break;
    }
}

void Board::endOfLine(Clock::time_point now)
{
    ++lines_;
    out_.send(flavour_.lineEndEcho);
    if (settings_.floodBytes > 0 && !flooded_) {
        flooded_ = true;
        out_.sendFlood(settings_.floodBytes);
        out_.send("FLOOD-END\r\n");
    }
    if (settings_.delayMs > 0) {
        state_ = State::Compiling;
        until_ = now + std::chrono::milliseconds(settings_.delayMs);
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
        input_.clear();
        inputPos_ = 0;
        skipLf_ = false;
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

void Board::reply(const std::string& bytes)
{
    if (settings_.splitEscape)
        out_.sendSplitAtEscape(bytes);
    else
        out_.send(bytes);
}

}  // namespace boardsim
