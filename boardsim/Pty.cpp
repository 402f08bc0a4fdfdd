#include "Pty.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace boardsim {

namespace {
std::string lastError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

bool openPty(Pty& pty, std::string& error)
{
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0) {
        error = lastError("posix_openpt");
        return false;
    }
    if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
        error = lastError("grantpt/unlockpt");
        return false;
    }
    char name[PATH_MAX];
    if (::ptsname_r(pty.master, name, sizeof name) != 0) {
        error = lastError("ptsname_r");
        return false;
    }
    pty.path = name;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) {
        error = lastError(name);
        return false;
    }
    termios t{};
    if (::tcgetattr(pty.slave, &t) != 0) {
        error = lastError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(pty.slave, TCSANOW, &t) != 0) {
        error = lastError("tcsetattr");
        return false;
    }
    const int flags = ::fcntl(pty.master, F_GETFL);
    if (flags < 0 || ::fcntl(pty.master, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = lastError("fcntl");
        return false;
    }
    return true;
}

bool makeLink(const std::string& path, const std::string& target, std::string& error)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = path + " exists and is not a symbolic link";
        return false;
    }
    // Made beside it and renamed over it, so that PATH never dangles or goes missing.
    const std::string temp = path + ".boardsim-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        error = lastError(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = lastError(path.c_str());
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void removeLink(const std::string& path, const std::string& target)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return;
    if (std::string(buf, std::size_t(n)) == target)
        ::unlink(path.c_str());
}

}  // namespace boardsim
