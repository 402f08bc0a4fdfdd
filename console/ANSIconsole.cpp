// KorvextermANSIconsole: shows the board's output, ANSI sequences and all, in the terminal
// emulator it runs in, and hands every line typed here back to Korvexterm.
//
// Text for display arrives on 127.0.0.1:6800 (one connection per piece, see DisplayPort),
// typed lines leave through the terminal's local socket (LocalLink). The main thread runs
// the loop below; connection threads hand text to it through the one-slot Mailbox.
#include "AnswerFilter.h"
#include "CodePage.h"
#include "ConsoleErrors.h"
#include "DisplayPort.h"
#include "Keyboard.h"
#include "LocalLink.h"
#include "Mailbox.h"
#include "QuitSignals.h"
#include "Screen.h"

#include <cstdio>
#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <poll.h>
#include <string>
#include <typeinfo>
#include <unistd.h>

namespace {

const char ESC = 27;
const char ConsoleTitle[] = "KorvextermANSIconsole";
const char ExitWord[] = "*exit*";
// Shown on the console's own screen, so that a line typed in vain does not vanish.
const char NoTerminalNotice[] = "no terminal is listening: line not sent\r\n";

// Lower-casing for the exit test changes A to Z only; other bytes are not letters here.
bool ContainsExitWord(const std::string &typedLine)
{
    std::string lower = typedLine;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find(ExitWord) != std::string::npos;
}

void Run()
{
    Screen screen;
    const bool utf8 = TerminalSpeaksUtf8();
    // The terminal program looks for this title, so it comes before anything else.
    screen.print(std::string(1, ESC) + "]0;" + ConsoleTitle + "\a");

    Wakeup wakeup;
    Mailbox mailbox(wakeup); // ReceivedText empty, ReceiveBusy clear

    screen.print(std::string(1, ESC) + "[41m   Ver.2.1 Write *exit* or *EXIT* to terminate console. "
                 + "Closing this window or Ctrl+C ends it too.\r\n");
    screen.print(std::string(1, ESC) + "[0m\r\n");

    const std::unique_ptr<StreamServer> displayServer = StartDisplayServer(mailbox);

    // Keys are watched from here on; keys typed before this were echoed by the terminal.
    Keyboard keyboard(STDIN_FILENO, screen);

    // Published last: whoever finds the console can send to it and type into it.
    const std::string folder = RuntimeFolder();
    PresenceSocket presence(folder);
    const std::unique_ptr<StreamServer> presenceServer = StartPresenceServer(presence, screen);

    std::string typedLine; // TypedLine: the last line read, with its LF
    // Between the received text and the screen: nothing the terminal would answer.
    AnswerFilter filter(utf8);

    for (;;) {
        // 1. Pending events. Instead of spinning, the pass waits here until there is
        // something to do: a key press (standard input readable), a finished store (the
        // wake-up), or a quit signal (the window was closed).
        pollfd events[2] = {{keyboard.fd(), POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
        if (!keyboard.keyDownPending() && !WaitForEvents(events, 2))
            break;
        wakeup.drain();

        // 2. The key test.
        if (!keyboard.keyDownPending() && mailbox.empty())
            continue;
        // 3. A store in progress: its wake-up starts the next pass.
        if (mailbox.busy())
            continue;
        // 4. A key press starts a line; nothing received is printed until Enter.
        if (keyboard.keyDownPending() && !mailbox.busy()) {
            std::string line;
            const Keyboard::Result read = keyboard.readLine(line);
            if (read != Keyboard::Result::Line)
                break; // the input ended or the window was closed
            typedLine = line + '\n';
            std::string bytes = typedLine;
            std::uint32_t refused = 0;
            if (utf8 && !Utf8ToCp1252(typedLine, bytes, refused)) {
                // The board's text has no byte for it: say so rather than send another character.
                char notice[96];
                std::snprintf(notice, sizeof notice, "character U+%04X has no byte for the board: line not sent\r\n",
                              unsigned(refused));
                screen.print(notice);
            } else if (!ContainsExitWord(typedLine)) {
                const LineFate fate = SendTypedLine(folder, bytes);
                if (fate == LineFate::Interrupted)
                    break;
                if (fate == LineFate::NoTerminal)
                    screen.print(NoTerminalNotice);
            }
        }
        // 5. Print the newest received text.
        std::string text;
        if (!mailbox.empty() && !mailbox.busy() && mailbox.tryTake(text)) {
            std::replace(text.begin(), text.end(), '\r', '\n');
            screen.print(filter.pass(utf8 ? Cp1252ToUtf8(text) : text));
        }
        // 6.
        if (ContainsExitWord(typedLine))
            break;
    }
    // Leaving the scope is the shutdown: the keyboard's modes come back, the presence
    // socket disappears, both servers close their connections.
}

std::string ClassName(const std::exception &e)
{
    if (auto *own = dynamic_cast<const EConsoleError *>(&e))
        return own->className();
    int status = 0;
    char *readable = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : typeid(e).name();
    std::free(readable);
    return name;
}

} // namespace

int main()
{
    InstallQuitSignals();
    std::string failure;
    try {
        Run();
    } catch (const std::exception &e) {
        failure = ClassName(e) + ": " + e.what() + "\r\n";
    } catch (...) {
        failure = "EUnknownError: unknown failure\r\n";
    }
    if (!failure.empty()) {
        Screen screen;
        screen.write(failure);
    }
    return 0;
}
