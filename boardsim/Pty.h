// The pseudo-terminal that stands in for the board's USB serial port.
#pragma once

#include <string>

namespace boardsim {

struct Pty {
    int master = -1;  // non-blocking; the board's end
    int slave = -1;   // kept open by us, never read
    std::string path; // what the host opens
};

// Opens a master, unlocks its slave and puts the slave in raw mode. Holding a slave fd
// of our own keeps the master from seeing a hang-up (EIO) whenever the host closes the
// port, and keeps the raw settings between the host's sessions.
bool openPty(Pty& pty, std::string& error);

// PATH -> target. An old symlink at PATH is replaced; anything else there is refused.
bool makeLink(const std::string& path, const std::string& target, std::string& error);
// Removes PATH if it is still our symlink to target.
void removeLink(const std::string& path, const std::string& target);

}  // namespace boardsim
