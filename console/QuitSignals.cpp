#include "QuitSignals.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

volatile std::sig_atomic_t quitSignalled = 0;

void onQuitSignal(int) { quitSignalled = 1; }

constexpr int QuitSignalList[] = {SIGHUP, SIGINT, SIGTERM};

} // namespace

void InstallQuitSignals()
{
    // A peer that goes away while we write to it must be an error return, not our death.
    std::signal(SIGPIPE, SIG_IGN);

    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : QuitSignalList) {
        struct sigaction sa {};
        sa.sa_handler = onQuitSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the wait must return
        sigaction(sig, &sa, nullptr);
        sigaddset(&blocked, sig);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

bool QuitRequested() { return quitSignalled != 0; }

bool WaitForEvents(pollfd *fds, nfds_t count, int timeoutMs)
{
    sigset_t open;
    sigemptyset(&open);
    for (;;) {
        if (quitSignalled)
            return false;
        timespec limit {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int n = ppoll(fds, count, timeoutMs < 0 ? nullptr : &limit, &open);
        if (n >= 0)
            return !quitSignalled;
        if (errno != EINTR)
            return true; // let the caller's read report the problem
    }
}
