#include "Output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace boardsim {

namespace {
constexpr std::size_t kFloodBlock = 64 * 1024;
constexpr std::size_t kFloodLineText = 70;  // + CR LF
// The gap before the second part of a split: the first part must have reached the
// slave's line discipline before "nothing left to read" means the host has read it.
constexpr auto kSplitSettle = std::chrono::milliseconds(20);
// No event tells the master that the host has read: look again, less often the longer
// the host leaves it unread.
constexpr auto kSplitRecheckFirst = std::chrono::milliseconds(5);
constexpr auto kSplitRecheckMax = std::chrono::milliseconds(250);
}  // namespace

Clock::time_point Output::schedule(std::uint64_t count, Clock::time_point at)
{
    const Clock::time_point start = std::max(at, lineFreeAt_);
    // A flood of any size must not overflow the clock: far enough is forever.
    const std::uint64_t limit = std::uint64_t(std::chrono::hours(24 * 365) / charTime_);
    lineFreeAt_ = count > limit ? start + std::chrono::hours(24 * 365) : start + std::int64_t(count) * charTime_;
    return start;
}

void Output::queue(std::string_view bytes, Clock::time_point at, bool ownWrite)
{
    if (bytes.empty())
        return;
    backlog_ += bytes.size();
    bool join = !ownWrite && !queue_.empty() && queue_.back().floodLeft == 0;
    Clock::time_point start{};
    if (paced()) {
        // Joined only when the bytes follow on the line without a gap.
        join = join && at <= lineFreeAt_;
        start = schedule(bytes.size(), at);
    }
    // Echo comes a byte at a time: join it to what waits, unless a flood is still to come.
    if (join) {
        queue_.back().data.append(bytes.data(), bytes.size());
        return;
    }
    Segment s;
    s.data.assign(bytes.data(), bytes.size());
    s.startAt = start;
    queue_.push_back(std::move(s));
}

void Output::sendSplitAtEscape(std::string_view bytes, Clock::time_point at)
{
    const std::size_t esc = bytes.find("\x1b[");
    if (esc == std::string_view::npos || esc + 2 == bytes.size()) {
        send(bytes, at);
        return;
    }
    send(bytes.substr(0, esc + 2), at);
    queue(bytes.substr(esc + 2), at, true);
    queue_.back().afterHostRead = true;
}

void Output::sendFlood(std::uint64_t count, Clock::time_point at)
{
    if (count == 0)
        return;
    Segment s;
    s.floodLeft = count;
    if (paced())
        s.startAt = schedule(count, at);
    queue_.push_back(std::move(s));
}

void Output::clear()
{
    queue_.clear();
    backlog_ = 0;
    blocked_ = false;
    waitingForHost_ = false;
}

void Output::refillFlood(Segment& s)
{
    s.data.clear();
    s.done = 0;
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kAlphabetSize = sizeof kAlphabet - 1;
    while (s.floodLeft > 0 && s.data.size() < kFloodBlock) {
        char head[32];
        std::snprintf(head, sizeof head, "flood %09llu ", static_cast<unsigned long long>(floodLine_));
        std::string line(head);
        for (std::size_t i = 0; line.size() < kFloodLineText; ++i)
            line += kAlphabet[(floodLine_ + i) % kAlphabetSize];
        line += "\r\n";
        ++floodLine_;
        if (s.floodLeft < line.size()) {
            // The last line is shorter, and still ends with the line end.
            const std::size_t n = std::size_t(s.floodLeft);
            line = n >= 2 ? line.substr(0, n - 2) + "\r\n" : std::string("\n");
        }
        s.floodLeft -= line.size();
        s.data += line;
    }
    backlog_ += s.data.size();
}

bool Output::hostHasRead(Clock::time_point now) const
{
    if (now - lastWrite_ < kSplitSettle)
        return false;
    int unread = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &unread) != 0)
        return true;
    return unread == 0;
}

std::optional<Clock::time_point> Output::flush(Clock::time_point now)
{
    blocked_ = false;
    while (!queue_.empty()) {
        Segment& s = queue_.front();
        if (s.afterHostRead) {
            if (waitingForHost_ && now < splitCheckAt_)
                return splitCheckAt_;
            if (!hostHasRead(now)) {
                splitRecheck_ = !waitingForHost_ ? kSplitRecheckFirst
                                                 : std::min(splitRecheck_ * 2, kSplitRecheckMax);
                waitingForHost_ = true;
                splitCheckAt_ = now + splitRecheck_;
                return splitCheckAt_;
            }
            s.afterHostRead = false;
            waitingForHost_ = false;
        }
        if (s.done == s.data.size()) {
            if (s.floodLeft > 0) {
                refillFlood(s);
                continue;
            }
            queue_.pop_front();
            continue;
        }
        std::size_t want = s.data.size() - s.done;
        if (paced()) {
            const Clock::time_point due = s.startAt + std::int64_t(s.sent) * charTime_;
            if (now < due)
                return due;
            // All that is due by now (more than one when the poll loop woke late).
            const std::uint64_t ready = std::uint64_t((now - s.startAt) / charTime_) + 1 - s.sent;
            want = std::size_t(std::min<std::uint64_t>(want, ready));
        }
        const ssize_t n = ::write(fd_, s.data.data() + s.done, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked_ = true;
                return std::nullopt;  // full: POLLOUT says when it takes more
            }
            // The master cannot fail while we hold the slave, and a socket that fails is
            // closed by its owner: drop the output rather than spin on it.
            clear();
            return std::nullopt;
        }
        s.done += std::size_t(n);
        s.sent += std::uint64_t(n);
        backlog_ -= std::size_t(n);
        lastWrite_ = now;
    }
    return std::nullopt;
}

}  // namespace boardsim
