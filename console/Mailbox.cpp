#include "Mailbox.h"

#include "ConsoleErrors.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

Wakeup::Wakeup() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_fd < 0)
        throw ETerminalError(SystemMessage("Could not create the wake-up event", errno));
}

Wakeup::~Wakeup() { ::close(m_fd); }

void Wakeup::signal()
{
    const std::uint64_t one = 1;
    // Only fails when the counter is saturated, and then the loop is woken anyway.
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

void Wakeup::drain()
{
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(m_fd, &count, sizeof count);
}

void Mailbox::store(std::string text)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_busy = true;
        m_receivedText = std::move(text);
        m_filled = !m_receivedText.empty();
        m_busy = false;
    }
    // After the unlock: whatever pass this wakes sees the finished store.
    m_wakeup.signal();
}

bool Mailbox::tryTake(std::string &text)
{
    std::unique_lock<std::mutex> hold(m_lock, std::try_to_lock);
    if (!hold.owns_lock() || m_receivedText.empty())
        return false;
    text = std::move(m_receivedText);
    m_receivedText.clear();
    m_filled = false;
    return true;
}
