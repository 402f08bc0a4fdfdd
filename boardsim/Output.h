// Bytes on their way to the host, in order, written as fast as the pseudo-terminal takes
// them (non-blocking master; the poll loop waits for POLLOUT when it is full).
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
    Output(int masterFd, int slaveFd) : master_(masterFd), slave_(slaveFd) {}

    void send(std::string_view bytes, bool ownWrite = false);
    // Sends bytes in two write() calls cut just after the first "ESC[", the second only
    // once the host has read the first: a host sees an escape sequence cut in two reads.
    void sendSplitAtEscape(std::string_view bytes);
    // `count` bytes of CR LF ended text lines, made as they are written.
    void sendFlood(std::uint64_t count);

    std::size_t backlog() const { return backlog_; }
    bool empty() const { return queue_.empty(); }
    bool wantsPollOut() const { return !queue_.empty() && !waitingForHost_; }

    // Writes what the pty takes now. Returns when to look again while a split waits for
    // the host to read its first part.
    std::optional<Clock::time_point> flush(Clock::time_point now);

private:
    struct Segment {
        std::string data;
        std::size_t done = 0;
        std::uint64_t floodLeft = 0;
        bool afterHostRead = false;
    };
    bool hostHasRead(Clock::time_point now) const;
    void refillFlood(Segment& s);

    int master_;
    int slave_;
    std::deque<Segment> queue_;
    std::size_t backlog_ = 0;
    bool waitingForHost_ = false;
    Clock::time_point lastWrite_{};
    std::chrono::milliseconds splitRecheck_{};
    Clock::time_point splitCheckAt_{};
    std::uint64_t floodLine_ = 0;
};

}  // namespace boardsim
