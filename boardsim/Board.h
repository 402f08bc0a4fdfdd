// The board's side of the serial line: echo and line editing as bytes arrive, a line
// handed to the Forth interpreter at its end, the reply in the flavour's words.
//
// While the board compiles a line (--delay-ms) or runs it, it does not read the serial
// line, like the real chips: bytes that arrive meanwhile wait in the receive buffer and
// are echoed once the reply is out.
#pragma once

#include "Forth.h"
#include "Output.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace boardsim {

struct BoardSettings {
    int delayMs = 0;                      // compile time per line
    std::set<std::uint64_t> complainAt;   // line numbers (from 1) answered with a complaint
    std::uint64_t floodBytes = 0;         // sent at the first line end
    bool splitEscape = false;             // replies cut inside their first escape sequence
};

class Board {
public:
    Board(const Flavour& flavour, BoardSettings settings, Output& output);

    // The banner the chip prints when it is powered.
    void powerOn();
    // The port was opened and that reset the chip (a USB serial adapter's DTR): after a
    // short boot the banner comes; what the host sends while it boots is lost.
    void resetByHost(Clock::time_point now);

    void receive(std::string_view bytes);

    // Does all that can be done now. Returns when it wants to be called again; nullopt:
    // only when more input arrives or the output has drained.
    std::optional<Clock::time_point> pump(Clock::time_point now);
    // Running a program and would go on at once if the output had room.
    bool running() const { return state_ == State::Running; }

    static constexpr std::size_t kOutputRoom = 64 * 1024;

private:
    enum class State { Typing, Compiling, Running, Sleeping, Booting };

    void takeByte(char c, Clock::time_point now);
    void endOfLine(Clock::time_point now);
    void startLine();
    void finishLine(std::string output);
    std::string faultText(Fault f, std::string_view word) const;
    void reply(const std::string& bytes);

    const Flavour& flavour_;
    BoardSettings settings_;
    Output& out_;
    Forth forth_;

    State state_ = State::Typing;
    Clock::time_point until_{};
    std::string input_;  // received, not yet read by the board
    std::size_t inputPos_ = 0;
    std::string line_;
    bool skipLf_ = false;
    std::uint64_t lines_ = 0;
    bool flooded_ = false;
};

}  // namespace boardsim
