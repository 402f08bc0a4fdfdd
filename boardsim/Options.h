// Command line of korvex-boardsim.
#pragma once

#include "Board.h"
#include "Telnet.h"

#include <string>

namespace boardsim {

struct Options {
    std::string flavour = "arduino";
    std::string link;       // symlink to the slave, made at start, removed at exit
    std::string record;     // every byte from the host is appended here
    std::string recordRead; // every byte the board read (what its receive buffer kept)
    std::string readyFile;  // gets the slave's path once it can be opened
    bool silent = false;
    bool bannerOnConnect = false;
    bool exitWithParent = false;
    BoardSettings board;
    std::string sdcard;     // the folder standing for the ESP32's SD card
    TelnetSettings telnet;
};

enum class ParseResult { Run, Help, Error };

// On Error, `error` says why.
ParseResult parseOptions(int argc, char** argv, Options& options, std::string& error);
std::string usage(const char* program);

}  // namespace boardsim
