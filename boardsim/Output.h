// Bytes on their way to the host, in order, written as fast as the pseudo-terminal takes
// them (non-blocking master; the poll loop waits for POLLOUT when it is full) or, with a
// character time set, one character time apart as a UART at that speed sends them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim {

using Clock = std::chrono::steady_clock;

class Output {
public:
    // slaveFd: the pty's other end, looked at by sendSplitAtEscape; -1 for a socket.
    Output(int fd, int slaveFd = -1) : fd_(fd), slave_(slaveFd) {}

    // Each byte takes this long on the line; zero: no pacing.
    void setCharTime(std::chrono::nanoseconds t) { charTime_ = t; }
    bool paced() const { return charTime_.count() > 0; }
    std::chrono::nanoseconds charTime() const { return charTime_; }

    // `at`: when the board hands the bytes over (paced: they go out from then on, behind
    // what is still queued).
    void send(std::string_view bytes, Clock::time_point at = {}) { queue(bytes, at, false); }
    // Sends bytes in two write() calls cut just after the first "ESC[", the second only
    // once the host has read the first: a host sees an escape sequence cut in two reads.
    void sendSplitAtEscape(std::string_view bytes, Clock::time_point at = {});
    // `count` bytes of CR LF ended text lines, made as they are written.
    void sendFlood(std::uint64_t count, Clock::time_point at = {});
    // Drops what is queued (the connection it went to is gone).
    void clear();
    // From now on to another pty (the board was plugged in again); drops what is queued.
    void reattach(int fd, int slaveFd)
    {
        clear();
        fd_ = fd;
        slave_ = slaveFd;
    }

    std::size_t backlog() const { return backlog_; }
    bool empty() const { return queue_.empty(); }
    bool wantsPollOut() const { return !queue_.empty() && !waitingForHost_ && (!paced() || blocked_); }
    // Paced: when the line has sent the last byte queued so far (the board is busy
    // printing until then). Not paced: the epoch.
    Clock::time_point lineFreeAt() const { return lineFreeAt_; }

    // Writes what is due and the fd takes now. Returns when to look again: the next paced
    // byte, or a split waiting for the host to read its first part.
    std::optional<Clock::time_point> flush(Clock::time_point now);

private:
    struct Segment {
        std::string data;
        std::size_t done = 0;
        std::uint64_t floodLeft = 0;
        bool afterHostRead = false;
        Clock::time_point startAt{};  // paced: when its first byte is due
        std::uint64_t sent = 0;       // paced: bytes of it written so far
    };
    void queue(std::string_view bytes, Clock::time_point at, bool ownWrite);
    Clock::time_point schedule(std::uint64_t count, Clock::time_point at);
    bool hostHasRead(Clock::time_point now) const;
    void refillFlood(Segment& s);

    int fd_;
    int slave_;
    std::chrono::nanoseconds charTime_{0};
    Clock::time_point lineFreeAt_{};
    std::deque<Segment> queue_;
    std::size_t backlog_ = 0;
    bool blocked_ = false;
    bool waitingForHost_ = false;
    Clock::time_point lastWrite_{};
    std::chrono::milliseconds splitRecheck_{};
    Clock::time_point splitCheckAt_{};
    std::uint64_t floodLine_ = 0;
};

}  // namespace boardsim
