#include "Options.h"

#include "Flavour.h"

#include <cerrno>
#include <cstdlib>
#include <getopt.h>

namespace boardsim {

namespace {

enum OptionId {
    kFlavour = 1000,
    kLink,
    kRecord,
    kDelayMs,
    kSilent,
    kComplainAt,
    kFlood,
    kSplitEscape,
    kBannerOnConnect,
    kReadyFile,
    kExitWithParent,
    kBaud,
    kRxBuffer,
    kRecordRead,
    kSdcard,
    kTelnetPort,
    kTelnetNegotiate,
    kTelnetAtStart,
    kTelnetReadyFile,
    kTelnetTtypeFile,
    kTelnetRecord,
    kHelp,
};

bool parseCount(const char* text, std::uint64_t max, std::uint64_t& value)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

}  // namespace

std::string usage(const char* program)
{
    std::string u = "Usage: ";
    u += program;
    u += " [options]\n"
         "Simulates a Forth board on a pseudo-terminal. Prints the slave's path as the first\n"
         "line of standard output, then answers on it like the board's Forth, until SIGTERM\n"
         "or SIGINT (closing the master then looks like the USB cable pulled out).\n"
         "SIGUSR1 unplugs the board (pty and link gone, the host sees a hang-up); SIGUSR2\n"
         "plugs it in again: a new pty under the same link, its path printed as another line,\n"
         "the board booting as at power-on.\n"
         "\n"
         "  --flavour NAME        board: ";
    u += flavourNames();
    u += " (default arduino)\n"
         "  --link PATH           make PATH a symlink to the slave (an old symlink is replaced);\n"
         "                        removed at exit\n"
         "  --record FILE         append every byte received from the host to FILE at once\n"
         "  --record-read FILE    append every byte the board read from its receive buffer to\n"
         "                        FILE (what was not lost)\n"
         "  --delay-ms N          compile time per line: the reply comes N ms after the line end;\n"
         "                        bytes arriving meanwhile wait in the receive buffer\n"
         "  --baud N              the serial line's speed: each character takes 10 bit times, in\n"
         "                        both directions, and the board is busy while it prints\n"
         "                        (default: no pacing, as fast as the pty takes them)\n"
         "  --rx-buffer N         receive buffer size in bytes; what arrives while the board is\n"
         "                        busy and the buffer is full is lost. 0: never full\n"
         "                        (default: arduino 64, scamp2 32, esp32 0, mecrisp 1)\n"
         "  --silent              receive (and record) but never answer: a hung board\n"
         "  --complain-at N[,N..] answer the Nth received line (from 1, empty lines counted) with\n"
         "                        the board's compiler complaint instead; repeatable\n"
         "  --flood BYTES         at the first line end, send BYTES bytes of text lines (CR LF\n"
         "                        ended) as fast as the pty takes them, then \"FLOOD-END\\r\\n\"\n"
         "  --split-escape        send each reply holding an escape sequence in two writes, cut\n"
         "                        after the first \"ESC[\" (the second once the host read the first)\n"
         "  --banner-on-connect   no banner at start; each time a host opens the port the board\n"
         "                        resets and sends its banner after a 200 ms boot\n"
         "  --ready-file FILE     write the slave's path to FILE once ready\n"
         "ESP32 only:\n"
         "  --sdcard DIR          the folder that stands for the SD card (SDbegin, SDdir, ...)\n"
         "  --telnet-port N       the loopback port of the board's Telnet server (`server`);\n"
         "                        0, the default: a free one, see --telnet-ready-file\n"
         "  --telnet-ready-file FILE  write the port number to FILE each time the server listens\n"
         "  --telnet-at-start     the server listens from power-on, as if `telnetd 552 server` ran\n"
         "  --telnet-negotiate    negotiate Telnet options: ask for the terminal type, offer echo\n"
         "                        and suppress-go-ahead (default: plain, nothing negotiated)\n"
         "  --telnet-ttype-file FILE  write the terminal type the client reports to FILE\n"
         "  --telnet-record FILE  append every byte received over Telnet to FILE, as it came\n"
         "\n"
         "  --exit-with-parent    end (as on SIGTERM) when the process that started us ends,\n"
         "                        so that a crashed test leaves no board behind\n"
         "  --help                this text\n";
    return u;
}

ParseResult parseOptions(int argc, char** argv, Options& o, std::string& error)
{
    static const option longOptions[] = {
        {"flavour", required_argument, nullptr, kFlavour},
        {"link", required_argument, nullptr, kLink},
        {"record", required_argument, nullptr, kRecord},
        {"delay-ms", required_argument, nullptr, kDelayMs},
        {"silent", no_argument, nullptr, kSilent},
        {"complain-at", required_argument, nullptr, kComplainAt},
        {"flood", required_argument, nullptr, kFlood},
        {"split-escape", no_argument, nullptr, kSplitEscape},
        {"banner-on-connect", no_argument, nullptr, kBannerOnConnect},
        {"ready-file", required_argument, nullptr, kReadyFile},
        {"exit-with-parent", no_argument, nullptr, kExitWithParent},
        {"baud", required_argument, nullptr, kBaud},
        {"rx-buffer", required_argument, nullptr, kRxBuffer},
        {"record-read", required_argument, nullptr, kRecordRead},
        {"sdcard", required_argument, nullptr, kSdcard},
        {"telnet-port", required_argument, nullptr, kTelnetPort},
        {"telnet-negotiate", no_argument, nullptr, kTelnetNegotiate},
        {"telnet-at-start", no_argument, nullptr, kTelnetAtStart},
        {"telnet-ready-file", required_argument, nullptr, kTelnetReadyFile},
        {"telnet-ttype-file", required_argument, nullptr, kTelnetTtypeFile},
        {"telnet-record", required_argument, nullptr, kTelnetRecord},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    optind = 1;
    const char* espOnly = nullptr;  // an option only the ESP32 board has
    for (;;) {
        const int id = getopt_long(argc, argv, "h", longOptions, nullptr);
        if (id == -1)
            break;
        std::uint64_t n = 0;
        switch (id) {
        case kFlavour:
            if (!findFlavour(optarg)) {
                error = std::string("unknown flavour '") + optarg + "' (" + flavourNames() + ")";
                return ParseResult::Error;
            }
            o.flavour = optarg;
            break;
        case kLink: o.link = optarg; break;
        case kRecord: o.record = optarg; break;
        case kRecordRead: o.recordRead = optarg; break;
        case kSdcard: o.sdcard = optarg; espOnly = "--sdcard"; break;
        case kTelnetNegotiate: o.telnet.negotiate = true; espOnly = "--telnet-negotiate"; break;
        case kTelnetAtStart: o.telnet.atStart = true; espOnly = "--telnet-at-start"; break;
        case kTelnetReadyFile: o.telnet.readyFile = optarg; espOnly = "--telnet-ready-file"; break;
        case kTelnetTtypeFile: o.telnet.ttypeFile = optarg; espOnly = "--telnet-ttype-file"; break;
        case kTelnetRecord: o.telnet.record = optarg; espOnly = "--telnet-record"; break;
        case kTelnetPort:
            if (!parseCount(optarg, 65535, n)) {
                error = std::string("--telnet-port wants a port number (0: any free one), not '") + optarg + "'";
                return ParseResult::Error;
            }
            o.telnet.port = int(n);
            espOnly = "--telnet-port";
            break;
        case kBaud:
            if (!parseCount(optarg, 10000000, n) || n < 50) {
                error = std::string("--baud wants a speed from 50 to 10000000, not '") + optarg + "'";
                return ParseResult::Error;
            }
            o.board.charTime = std::chrono::nanoseconds(10 * 1000000000LL / std::int64_t(n));
            break;
        case kRxBuffer:
            if (!parseCount(optarg, 1 << 24, n)) {
                error = std::string("--rx-buffer wants a byte count (0: unlimited), not '") + optarg + "'";
                return ParseResult::Error;
            }
            o.board.rxBufferBytes = long(n);
            break;
        case kReadyFile: o.readyFile = optarg; break;
        case kSilent: o.silent = true; break;
        case kSplitEscape: o.board.splitEscape = true; break;
        case kBannerOnConnect: o.bannerOnConnect = true; break;
        case kExitWithParent: o.exitWithParent = true; break;
        case kDelayMs:
            if (!parseCount(optarg, 3600000, n)) {
                error = std::string("--delay-ms wants milliseconds, not '") + optarg + "'";
                return ParseResult::Error;
            }
            o.board.delayMs = int(n);
            break;
        case kFlood:
            if (!parseCount(optarg, UINT64_MAX, n)) {
                error = std::string("--flood wants a byte count, not '") + optarg + "'";
                return ParseResult::Error;
            }
            o.board.floodBytes = n;
            break;
        case kComplainAt: {
            std::string list = optarg;
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = list.find(',', start);
                const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!parseCount(item.c_str(), UINT64_MAX, n) || n == 0) {
                    error = "--complain-at wants line numbers from 1, not '" + item + "'";
                    return ParseResult::Error;
                }
                o.board.complainAt.insert(n);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            break;
        }
        case kHelp:
        case 'h': return ParseResult::Help;
        default:
            error = std::string("unknown option '") + argv[optind - 1] + "'";
            return ParseResult::Error;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return ParseResult::Error;
    }
    if (espOnly && o.flavour != "esp32") {
        error = std::string(espOnly) + " is for the esp32 flavour only";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

}  // namespace boardsim
