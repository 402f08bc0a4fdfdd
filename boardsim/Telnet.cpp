#include "Telnet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace boardsim {

namespace {
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24;
constexpr unsigned char TTYPE_IS = 0, TTYPE_SEND = 1;

// Written whole under a temporary name, then renamed: a reader never sees half of it.
bool writeWhole(const std::string& file, const std::string& text)
{
    const std::string temp = file + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok && ::rename(temp.c_str(), file.c_str()) == 0;
}
}  // namespace

TelnetServer::TelnetServer(TelnetSettings settings) : settings_(std::move(settings)), port_(settings_.port) {}

TelnetServer::~TelnetServer()
{
    stop();
    if (recordFd_ >= 0)
        ::close(recordFd_);
}

bool TelnetServer::open(std::string& error)
{
    if (settings_.record.empty())
        return true;
    recordFd_ = ::open(settings_.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (recordFd_ < 0) {
        error = settings_.record + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool TelnetServer::listen(std::string& error)
{
    if (listenFd_ >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port_));
    socklen_t len = sizeof a;
    // One client at a time, as the board's server; the next waits in the queue.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = "127.0.0.1 port " + std::to_string(port_) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    port_ = ntohs(a.sin_port);
    std::fprintf(stderr, "korvex-boardsim: Telnet server listening on 127.0.0.1 port %d\n", port_);
    if (!settings_.readyFile.empty() && !writeWhole(settings_.readyFile, std::to_string(port_) + "\n"))
        std::fprintf(stderr, "korvex-boardsim: %s: %s\n", settings_.readyFile.c_str(), std::strerror(errno));
    return true;
}

void TelnetServer::stop()
{
    dropClient();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

void TelnetServer::boardReset()
{
    stop();
    if (settings_.atStart) {
        std::string error;
        if (!listen(error))
            std::fprintf(stderr, "korvex-boardsim: Telnet server: %s\n", error.c_str());
    }
}

void TelnetServer::dropClient()
{
    if (clientFd_ >= 0)
        ::close(clientFd_);
    clientFd_ = -1;
    client_.reset();
}

void TelnetServer::accept()
{
    if (listenFd_ < 0 || clientFd_ >= 0)
        return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    clientFd_ = fd;
    client_ = std::make_unique<Output>(fd);
    in_ = In::Data;
    sb_.clear();
    lastWasCr_ = false;
    askedType_ = echoOn_ = sgaOn_ = false;
    refusedWill_.reset();
    refusedDo_.reset();
    if (settings_.negotiate) {
        sendCommand(DO, OPT_TTYPE);
        askedType_ = true;
        sendCommand(WILL, OPT_ECHO);
        echoOn_ = true;
        sendCommand(WILL, OPT_SGA);
        sgaOn_ = true;
    }
    client_->flush(Clock::now());
}

bool TelnetServer::readClient(std::string& data)
{
    data.clear();
    char buf[4096];
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::read(clientFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0) {
            dropClient();  // gone: the next in the queue may connect
            return false;
        }
        if (recordFd_ >= 0)
            (void)::write(recordFd_, buf, std::size_t(n));
        if (settings_.negotiate)
            takeIn({buf, std::size_t(n)}, data);
        else
            data.append(buf, std::size_t(n));
    }
    return true;
}

void TelnetServer::flush()
{
    if (client_)
        client_->flush(Clock::now());
}

void TelnetServer::send(std::string_view bytes)
{
    if (!client_)
        return;
    if (!settings_.negotiate) {
        client_->send(bytes);
        return;
    }
    std::string escaped;
    for (char c : bytes) {
        escaped += c;
        if (static_cast<unsigned char>(c) == IAC)
            escaped += c;  // a data byte 255 goes as IAC IAC
    }
    client_->send(escaped);
}

void TelnetServer::sendCommand(unsigned char command, unsigned char option)
{
    const char bytes[3] = {char(IAC), char(command), char(option)};
    client_->send({bytes, 3});
}

void TelnetServer::takeIn(std::string_view bytes, std::string& data)
{
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (in_) {
        case In::Data:
            if (c == IAC) {
                in_ = In::Iac;
            } else if (c == 0 && lastWasCr_) {
                lastWasCr_ = false;  // CR NUL is a bare CR
            } else {
                data += ch;
                lastWasCr_ = c == '\r';
            }
            break;
        case In::Iac:
            if (c == IAC) {
                data += ch;
                in_ = In::Data;
            } else if (c == SB) {
                sb_.clear();
                in_ = In::Sb;
            } else if (c >= WILL && c <= DONT) {
                pendingCommand_ = c;
                in_ = In::Option;
            } else {
                in_ = In::Data;  // NOP, GA, AYT...: nothing for the board
            }
            break;
        case In::Option:
            onCommand(pendingCommand_, c);
            in_ = In::Data;
            break;
        case In::Sb:
            if (c == IAC)
                in_ = In::SbIac;
            else
                sb_ += ch;
            break;
        case In::SbIac:
            if (c == SE) {
                onSubnegotiation(sb_);
                in_ = In::Data;
            } else if (c == IAC) {
                sb_ += ch;
                in_ = In::Sb;
            } else {
                in_ = In::Data;  // malformed: drop it
            }
            break;
        }
    }
}

void TelnetServer::onCommand(unsigned char command, unsigned char option)
{
    switch (command) {
    case WILL:
        if (option == OPT_TTYPE) {
            if (!askedType_) {
                sendCommand(DO, OPT_TTYPE);
                askedType_ = true;
            }
            const char ask[6] = {char(IAC), char(SB), char(OPT_TTYPE), char(TTYPE_SEND), char(IAC), char(SE)};
            client_->send({ask, 6});
        } else if (!refusedWill_[option]) {
            refusedWill_[option] = true;
            sendCommand(DONT, option);
        }
        break;
    case WONT:
        break;  // a refusal, or the answer to ours
    case DO: {
        bool* on = option == OPT_ECHO ? &echoOn_ : option == OPT_SGA ? &sgaOn_ : nullptr;
        if (on) {
            if (!*on) {
                *on = true;
                sendCommand(WILL, option);
            }
        } else if (!refusedDo_[option]) {
            refusedDo_[option] = true;
            sendCommand(WONT, option);
        }
        break;
    }
    case DONT: {
        bool* on = option == OPT_ECHO ? &echoOn_ : option == OPT_SGA ? &sgaOn_ : nullptr;
        if (on && *on) {
            *on = false;
            sendCommand(WONT, option);
        }
        break;
    }
    default: break;
    }
}

void TelnetServer::onSubnegotiation(const std::string& sb)
{
    if (sb.size() < 2 || static_cast<unsigned char>(sb[0]) != OPT_TTYPE
        || static_cast<unsigned char>(sb[1]) != TTYPE_IS)
        return;
    const std::string type = sb.substr(2);
    std::fprintf(stderr, "korvex-boardsim: Telnet client's terminal type: %s\n", type.c_str());
    if (!settings_.ttypeFile.empty() && !writeWhole(settings_.ttypeFile, type + "\n"))
        std::fprintf(stderr, "korvex-boardsim: %s: %s\n", settings_.ttypeFile.c_str(), std::strerror(errno));
}

}  // namespace boardsim
