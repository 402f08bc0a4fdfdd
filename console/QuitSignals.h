#pragma once
// Closing the console's window (hang-up), Ctrl+C and a polite kill end the program the
// normal way, so the terminal mode is restored and the presence socket removed.
//
// The signals stay blocked in every thread; the main thread lets them in only while it
// waits in WaitForEvents, so a signal can never slip in between a test and a wait.
#include <poll.h>

// Call first in main, before any thread exists (threads inherit the blocked mask).
void InstallQuitSignals();
// True once one of the signals has arrived.
bool QuitRequested();
// Waits until one of the descriptors is ready (timeoutMs < 0: no limit). False when a quit
// signal arrived instead (or had arrived before).
bool WaitForEvents(pollfd *fds, nfds_t count, int timeoutMs = -1);
