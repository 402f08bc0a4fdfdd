#pragma once
// Every failure of the console program is one of these exceptions. The program ends on
// the first one it meets and prints "<class name>: <message>", so the class names are
// part of what the user reads.
#include <stdexcept>
#include <string>

class EConsoleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char *className() const { return "EConsoleError"; }
};

#define KORVEX_CONSOLE_ERROR(Name)                                  \
    class Name : public EConsoleError {                             \
    public:                                                         \
        using EConsoleError::EConsoleError;                         \
        const char *className() const override { return #Name; }    \
    };

// The display port (or a socket path) is taken: typically a second console started by hand.
KORVEX_CONSOLE_ERROR(ESocketBindError)
// Any other failing socket call while setting up a listener.
KORVEX_CONSOLE_ERROR(ESocketError)
// The per-user runtime folder for the local sockets is missing, not ours or not private.
KORVEX_CONSOLE_ERROR(ERuntimeFolderError)
// Another console program already answers on the presence socket.
KORVEX_CONSOLE_ERROR(EConsoleAlreadyRunning)
// Standard output or the keyboard's terminal failed.
KORVEX_CONSOLE_ERROR(ETerminalError)

#undef KORVEX_CONSOLE_ERROR

// "<what failed>: <strerror(err)>", the message of most errors above.
std::string SystemMessage(const std::string &what, int err);
