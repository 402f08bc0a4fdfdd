// korvex-boardsim: a simulated Forth board on a pseudo-terminal. One poll loop serves
// the master, the signals, the port-open watch and the board's timers; nothing sleeps.
#include "Board.h"
#include "Flavour.h"
#include "Options.h"
#include "Output.h"
#include "Pty.h"
#include "SdCard.h"
#include "Telnet.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace boardsim;

namespace {

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeReadyFile(const std::string& file, const std::string& path)
{
    const std::string temp = file + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string text = path + "\n";
    const bool ok = writeAll(fd, text.data(), text.size());
    ::close(fd);
    return ok && ::rename(temp.c_str(), file.c_str()) == 0;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "korvex-boardsim: %s\n", message.c_str());
    return 1;
}

// nullptr: no timeout. Nanoseconds, so that paced characters keep their spacing.
const timespec* toTimeout(std::optional<Clock::time_point> wake, Clock::time_point now, timespec& ts)
{
    if (!wake)
        return nullptr;
    long long ns = 0;
    if (*wake > now)
        ns = std::min<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now).count(),
                                 60LL * 1000000000LL);
    ts.tv_sec = time_t(ns / 1000000000LL);
    ts.tv_nsec = long(ns % 1000000000LL);
    return &ts;
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
    case ParseResult::Help:
        std::fputs(usage(argv[0]).c_str(), stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "korvex-boardsim: %s\n%s", error.c_str(), usage(argv[0]).c_str());
        return 2;
    case ParseResult::Run: break;
    }
    const Flavour& flavour = *findFlavour(options.flavour);

    // Signals arrive as readable data in the poll loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);  // unplugged
    sigaddset(&stopSignals, SIGUSR2);  // plugged in again
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0)
        return fail(std::string("signalfd: ") + std::strerror(errno));
    if (options.exitWithParent) {
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)  // it ended before we asked
            return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);

    Pty pty;
    if (!openPty(pty, error))
        return fail(error);

    int recordFd = -1;
    if (!options.record.empty()) {
        recordFd = ::open(options.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (recordFd < 0)
            return fail(options.record + ": " + std::strerror(errno));
    }
    int recordReadFd = -1;
    if (!options.recordRead.empty()) {
        recordReadFd = ::open(options.recordRead.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (recordReadFd < 0)
            return fail(options.recordRead + ": " + std::strerror(errno));
    }

    // A host opening and closing the port shows up as opens and closes of the slave's
    // device node. On a close the port's exclusive mode (TIOCEXCL, which serial libraries
    // set) is cleared: our own fd keeps the tty alive, so the kernel would keep it set and
    // refuse the next host, where a real device is released at its last close.
    const bool resetOnOpen = options.bannerOnConnect && !options.silent;
    const int portWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (portWatch < 0)
        return fail(std::string("inotify: ") + std::strerror(errno));
    int portWd = -1;
    auto watchPort = [&](std::string& why) {
        portWd = ::inotify_add_watch(portWatch, pty.path.c_str(),
                                     IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | (resetOnOpen ? IN_OPEN : 0));
        if (portWd >= 0)
            return true;
        why = std::string("inotify: ") + std::strerror(errno);
        return false;
    };
    if (!watchPort(error))
        return fail(error);

    struct stat card;
    if (!options.sdcard.empty() && (::stat(options.sdcard.c_str(), &card) != 0 || !S_ISDIR(card.st_mode)))
        return fail(options.sdcard + ": not a folder (--sdcard wants the folder that stands for the card)");
    SdCard sd(options.sdcard);
    TelnetServer telnet(options.telnet);
    if (!telnet.open(error))
        return fail(error);
    if (options.telnet.atStart && !telnet.listen(error))
        return fail("Telnet server: " + error);

    if (!options.link.empty() && !makeLink(options.link, pty.path, error))
        return fail(error);

    std::printf("%s\n", pty.path.c_str());
    std::fflush(stdout);
    if (!options.readyFile.empty() && !writeReadyFile(options.readyFile, pty.path)) {
        removeLink(options.link, pty.path);
        return fail(options.readyFile + ": " + std::strerror(errno));
    }

    Output output(pty.master, pty.slave);
    // SIGUSR1 pulls the board's USB cable: the pty and the link go, the host sees a
    // hang-up and the device file vanishes. SIGUSR2 plugs it in again: a new pty under
    // the same link, its path printed (and written to the ready file) as at start, and
    // the board boots as at power-on. Without power it does nothing at all.
    bool pluggedIn = true;
    auto unplug = [&] {
        if (!pluggedIn)
            return;
        pluggedIn = false;
        if (!options.link.empty())
            removeLink(options.link, pty.path);
        output.clear();
        // A host may still hold the old slave: its close is no business of the next pty.
        ::inotify_rm_watch(portWatch, portWd);
        portWd = -1;
        ::close(pty.master);
        ::close(pty.slave);
        pty = Pty();
    };
    auto plugIn = [&]() -> bool {
        if (pluggedIn)
            return true;
        std::string why;
        if (!openPty(pty, why) || !watchPort(why) || (!options.link.empty() && !makeLink(options.link, pty.path, why))) {
            std::fprintf(stderr, "korvex-boardsim: cannot plug the board in again: %s\n", why.c_str());
            if (pty.master >= 0)
                ::close(pty.master);
            if (pty.slave >= 0)
                ::close(pty.slave);
            pty = Pty();
            return false;
        }
        pluggedIn = true;
        output.reattach(pty.master, pty.slave);
        // The file first: a host that reads the printed path finds the file up to date.
        if (!options.readyFile.empty() && !writeReadyFile(options.readyFile, pty.path))
            std::fprintf(stderr, "korvex-boardsim: %s: %s\n", options.readyFile.c_str(), std::strerror(errno));
        std::printf("%s\n", pty.path.c_str());
        std::fflush(stdout);
        return true;
    };
    Board board(flavour, options.board, output, Peripherals{&sd, &telnet});
    board.recordReadTo(recordReadFd);
    // Sent at power-on, before any host may listen: it waits in the pty (or is lost to a
    // host that flushes on open), as on a real board.
    if (!options.silent && !options.bannerOnConnect)
        board.powerOn();

    std::optional<Clock::time_point> wake;
    for (;;) {
        Clock::time_point now = Clock::now();
        wake = std::nullopt;
        if (pluggedIn) {
            wake = earliest(output.flush(now), options.silent ? std::nullopt : board.pump(now));
            // The board's output may have been queued after the flush above.
            wake = earliest(wake, output.flush(now));
            if (board.readyToRun())
                wake = now;
        }
        telnet.flush();

        std::vector<pollfd> fds = {
            {signalFd, POLLIN, 0},
            {pty.master, short((board.lineFull() ? 0 : POLLIN) | (output.wantsPollOut() ? POLLOUT : 0)), 0},
            {portWatch, POLLIN, 0},
        };
        const std::size_t acceptAt = fds.size();
        if (telnet.acceptFd() >= 0)
            fds.push_back({telnet.acceptFd(), POLLIN, 0});
        const std::size_t clientAt = fds.size();
        if (telnet.clientFd() >= 0)
            fds.push_back({telnet.clientFd(), short(POLLIN | (telnet.wantsWrite() ? POLLOUT : 0)), 0});
        timespec ts;
        const int ready = ::ppoll(fds.data(), nfds_t(fds.size()), toTimeout(wake, now, ts), nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents & POLLIN) {
            bool stop = false;
            signalfd_siginfo si;
            while (::read(signalFd, &si, sizeof si) == ssize_t(sizeof si)) {
                if (si.ssi_signo == SIGUSR1) {
                    unplug();
                } else if (si.ssi_signo == SIGUSR2) {
                    if (!pluggedIn && plugIn())
                        board.resetByHost(Clock::now());  // powered again: it boots
                } else {
                    stop = true;
                }
            }
            if (stop)
                break;
            continue;
        }
        if (fds[2].revents & POLLIN) {
            std::uint32_t seen = 0;
            alignas(inotify_event) char events[4096];
            ssize_t got;
            while ((got = ::read(portWatch, events, sizeof events)) > 0) {
                for (ssize_t at = 0; at < got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    seen |= e->mask;
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
            if (seen & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                ::ioctl(pty.slave, TIOCNXCL);
            if (seen & IN_OPEN)
                board.resetByHost(Clock::now());
        }
        if (fds[1].revents & POLLIN) {
            char buf[4096];
            for (int i = 0; i < 16 && !board.lineFull(); ++i) {
                const ssize_t got = ::read(pty.master, buf, sizeof buf);
                if (got <= 0)
                    break;
                // Recorded as it arrives, so a test can compare while we run.
                if (recordFd >= 0)
                    writeAll(recordFd, buf, std::size_t(got));
                if (!options.silent)
                    board.receive({buf, std::size_t(got)}, Clock::now());
            }
        }
        if (clientAt < fds.size() && fds[clientAt].revents) {
            std::string data;
            const bool stays = telnet.readClient(data);
            if (!options.silent)
                board.receiveTelnet(data, Clock::now());
            if (stays)
                telnet.flush();
        }
        if (acceptAt < clientAt && (fds[acceptAt].revents & POLLIN))
            telnet.accept();
    }

    // Symlink first: once the master is closed the path would name a dead device.
    unplug();  // the host sees a hang-up: the cable is out
    if (recordFd >= 0)
        ::close(recordFd);
    if (recordReadFd >= 0)
        ::close(recordReadFd);
    ::close(portWatch);
    return 0;
}
