#include "SdCard.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace boardsim {

namespace {
// Larger files would not fit the board's RAM anyway; the limit keeps a mistaken folder
// from being read whole.
constexpr off_t kMaxFileBytes = 4 * 1024 * 1024;

}  // namespace

bool SdCard::begin()
{
    if (dirFd_ >= 0)
        return true;
    if (folder_.empty())
        return false;
    dirFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dirFd_ >= 0;
}

void SdCard::eject()
{
    if (dirFd_ >= 0)
        ::close(dirFd_);
    dirFd_ = -1;
}

bool SdCard::fileName(std::string_view name, std::string& file, std::string& why) const
{
    if (dirFd_ < 0) {
        why = "SD card not mounted";
        return false;
    }
    std::string_view n = name;
    if (!n.empty() && n.front() == '/')
        n.remove_prefix(1);  // the card's root
    if (n.empty() || n == "." || n == ".." || n.size() > 255
        || n.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        why = "Bad file name: " + std::string(name);
        return false;
    }
    file.assign(n);
    return true;
}

bool SdCard::list(std::string& out, std::string& why) const
{
    if (dirFd_ < 0) {
        why = "SD card not mounted";
        return false;
    }
    const int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        why = "Cannot read the SD card";
        return false;
    }
    std::vector<std::string> lines;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            lines.push_back(name + "/");
        else if (S_ISREG(st.st_mode))
            lines.push_back(name + " " + std::to_string(st.st_size));
    }
    ::closedir(dir);
    std::sort(lines.begin(), lines.end());
    out.clear();
    for (const std::string& l : lines)
        out += l + "\r\n";
    return true;
}

bool SdCard::read(std::string_view name, std::string& data, std::string& why) const
{
    std::string file;
    if (!fileName(name, file, why))
        return false;
    const int fd = ::openat(dirFd_, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        if (fd >= 0)
            ::close(fd);
        why = "Cannot open " + std::string(name);
        return false;
    }
    data.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0) {
                why = "Cannot read " + std::string(name);
                return false;
            }
            return true;
        }
        data.append(buf, std::size_t(n));
    }
}

bool SdCard::write(std::string_view name, std::string_view data, bool append, std::string& why)
{
    std::string file;
    if (!fileName(name, file, why))
        return false;
    const int fd = ::openat(dirFd_, file.c_str(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        why = "Cannot write " + std::string(name);
        return false;
    }
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            why = "Cannot write " + std::string(name);
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    if (::close(fd) != 0) {
        why = "Cannot write " + std::string(name);
        return false;
    }
    return true;
}

bool SdCard::remove(std::string_view name, std::string& why)
{
    std::string file;
    if (!fileName(name, file, why))
        return false;
    struct stat st;
    // A link is removed as itself, never what it points to; folders stay.
    if (::fstatat(dirFd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)
        || ::unlinkat(dirFd_, file.c_str(), 0) != 0) {
        why = "Cannot delete " + std::string(name);
        return false;
    }
    return true;
}

}  // namespace boardsim
