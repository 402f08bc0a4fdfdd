// The board's side of the serial line: echo and line editing as bytes arrive, a line
// handed to the Forth interpreter at its end, the reply in the flavour's words.
//
// The chip reads its serial line only while it waits for input. While it compiles a line
// (--delay-ms), runs it, or prints (with a character time set, until the last byte has
// left), what arrives goes into its small receive buffer; once that is full, further
// bytes are lost, as on the real chips. With a character time the host's bytes also come
// in one character time apart, as the line delivers them.
//
// Every decision is taken on the board's own schedule (byte times, compile times), not on
// when the poll loop happened to wake, so a host that waits for the board loses nothing
// however loaded the machine is.
#pragma once

#include "Forth.h"
#include "Output.h"

#include <chrono>
#include <deque>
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
    std::chrono::nanoseconds charTime{0}; // per character on the serial line; 0: no pacing
    long rxBufferBytes = -1;              // receive buffer; -1: the flavour's, 0: unlimited
};

class Board {
public:
    // peripherals: the SD card and the Telnet server of the flavour's words; the Telnet
    // client also sees all the board prints and types into the same line.
    Board(const Flavour& flavour, BoardSettings settings, Output& output, Peripherals peripherals = {});

    // The banner the chip prints when it is powered.
    void powerOn();
    // The port was opened and that reset the chip (a USB serial adapter's DTR): after a
    // short boot the banner comes; what the host sends while it boots is lost.
    void resetByHost(Clock::time_point now);

    // Bytes the host wrote to the serial port, read at `now`.
    void receive(std::string_view bytes, Clock::time_point now);
    // Bytes from the Telnet client (a socket: nothing is lost while the board is busy).
    void receiveTelnet(std::string_view bytes, Clock::time_point now);
    // Every byte the board reads from its serial line (what survived the receive buffer)
    // is appended to this file descriptor (-1: none).
    void recordReadTo(int fd) { readRecordFd_ = fd; }

    // Does all that is due by `now`. Returns when it wants to be called again; nullopt:
    // only when more input arrives or the output has drained.
    std::optional<Clock::time_point> pump(Clock::time_point now);
    // Running a program, held only because the pty was full, and it has room again.
    bool readyToRun() const;

    static constexpr std::size_t kOutputRoom = 64 * 1024;
    std::size_t rxBufferBytes() const { return rxCap_; }
    // Paced: the line holds this much that the host wrote and the board has not yet
    // had delivered; more is taken from the pty only as the line delivers it, so a host
    // that writes faster than the line waits for room in its own tty buffer, as behind a
    // real serial line.
    static constexpr std::size_t kLineRoom = 4096;
    bool lineFull() const { return out_.paced() && wire_.size() >= kLineRoom; }

private:
    enum class State { Typing, Compiling, Running, Sleeping, Booting };

    std::optional<Clock::time_point> nextAction() const;
    std::optional<Clock::time_point> nextDelivery() const;
    bool act(Clock::time_point now);  // false: yielded, let the poll loop run
    void deliver();
    bool idle() const;
    void read(char c);
    void takeByte(char c);
    void endOfLine();
    void startLine();
    void finishLine(std::string output);
    void loseInput();
    void resetPeripherals();
    std::string faultText(Fault f, std::string_view word) const;
    void echo(std::string_view bytes);
    void reply(const std::string& bytes);

    const Flavour& flavour_;
    BoardSettings settings_;
    Output& out_;
    Peripherals peripherals_;
    Forth forth_;
    std::size_t rxCap_;  // 0: unlimited

    State state_ = State::Typing;
    Clock::time_point t_;        // the board's time: when the last thing it did happened
    Clock::time_point until_{};  // end of a compile, a sleep or the boot
    Clock::time_point runAt_{};  // next slice of a running program

    std::deque<char> wire_;            // sent by the host, still on the line
    Clock::time_point wireNextAt_{};   // when the first of them has arrived
    std::string rx_;                   // the receive buffer: arrived, not yet read
    std::size_t rxPos_ = 0;
    std::uint64_t dropped_ = 0;        // lost since the last report
    std::deque<std::pair<Clock::time_point, std::string>> telnetIn_;  // arrived, not yet read
    std::size_t telnetPos_ = 0;        // read of the first of them
    int readRecordFd_ = -1;

    std::string line_;
    bool skipLf_ = false;
    std::uint64_t lines_ = 0;
    bool flooded_ = false;
};

}  // namespace boardsim
