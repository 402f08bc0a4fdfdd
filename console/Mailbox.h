#pragma once
// The one-slot mailbox between the display connections and the main loop:
// `ReceivedText` with its flag `ReceiveBusy`, guarded by one lock.
//
// A store replaces the whole slot (the last store wins; text not yet printed is lost).
// The main loop takes the text out and empties the slot in one step under the lock, and
// never waits for the lock: a store in progress just means "look again in the next pass".
#include <atomic>
#include <mutex>
#include <string>

// Wakes the main loop's poll() when a store has finished (an eventfd).
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    int fd() const { return m_fd; }
    void signal();
    // Called by the main loop after its poll() returned, before it looks at the slot.
    void drain();

private:
    int m_fd = -1;
};

class Mailbox {
public:
    explicit Mailbox(Wakeup &wakeup) : m_wakeup(wakeup) {}

    // Connection threads: set ReceiveBusy, replace ReceivedText, clear ReceiveBusy.
    void store(std::string text);

    // Main loop, without taking the lock.
    bool busy() const { return m_busy.load(); }
    bool empty() const { return !m_filled.load(); }

    // Main loop: moves the text out and empties the slot. False (and `text` untouched)
    // when the slot is empty or a store holds the lock right now.
    bool tryTake(std::string &text);

private:
    Wakeup &m_wakeup;
    std::mutex m_lock;
    std::string m_receivedText;
    std::atomic<bool> m_busy {false};
    std::atomic<bool> m_filled {false};
};
