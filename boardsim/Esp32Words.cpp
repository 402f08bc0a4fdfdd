// The words the terminal's ESP32 commands type: `z" NAME" z" PASSWORD" login`,
// `telnetd`, `552 server`, and the SD-card words on strings made by s" and z". On a
// real board the SD words are the user's own definitions; here they are built in, with
// these stack effects:
//   SDbegin ( -- )                 mount the card
//   SDdir ( -- )                   list it: "NAME SIZE" lines
//   SDreadF ( zname -- )           print the file
//   SDwriteF ( zdata zname -- f )  create or replace the file with the text
//   SDappendF ( zdata zname -- f ) add the text at its end (creating it)
//   SDdeleteF ( zname -- )         remove it
//   S>Zcrlf ( addr len -- z )      the string with CR LF after it, NUL-ended
// A word that fails prints why (one line) and leaves a false flag where it has one.
#include "Esp32Words.h"

#include "Forth.h"
#include "SdCard.h"
#include "Telnet.h"

namespace boardsim {

namespace {

void stringWord(Forth& f, bool counted)
{
    const std::string text = f.parseUntil('"');
    const bool compiled = f.compiling();
    const Cell address = f.storeString(text, compiled);
    if (compiled) {
        f.compile({Instr::Lit, address});
        if (counted)
            f.compile({Instr::Lit, Cell(text.size())});
        return;
    }
    f.push(address);
    if (counted)
        f.push(Cell(text.size()));
}

void printLine(Forth& f, const std::string& text)
{
    f.print(text);
    f.print("\r\n");
}

SdCard* card(Forth& f)
{
    static SdCard none{std::string()};  // an empty slot
    return f.peripherals().sd ? f.peripherals().sd : &none;
}

void writeFile(Forth& f, bool append)
{
    const std::string name = f.zstringAt(f.pop());
    const std::string data = f.zstringAt(f.pop());
    std::string why;
    const bool ok = card(f)->write(name, data, append, why);
    if (!ok)
        printLine(f, why);
    f.push(ok ? -1 : 0);
}

}  // namespace

void addEsp32Words(Forth& f)
{
    f.addPrimitive("s\"", [](Forth& f) { stringWord(f, true); }, true);
    f.addPrimitive("z\"", [](Forth& f) { stringWord(f, false); }, true);
    f.addPrimitive("S>Zcrlf", [](Forth& f) {
        const Cell n = f.pop();
        const Cell a = f.pop();
        f.push(f.storeString(f.bytesAt(a, n) + "\r\n", false));
    });

    f.addPrimitive("SDbegin", [](Forth& f) {
        if (!card(f)->begin())
            printLine(f, "SD card mount failed");
    });
    f.addPrimitive("SDdir", [](Forth& f) {
        std::string listing, why;
        if (card(f)->list(listing, why))
            f.print(listing);
        else
            printLine(f, why);
    });
    f.addPrimitive("SDreadF", [](Forth& f) {
        const std::string name = f.zstringAt(f.pop());
        std::string data, why;
        if (card(f)->read(name, data, why))
            f.print(data);
        else
            printLine(f, why);
    });
    f.addPrimitive("SDwriteF", [](Forth& f) { writeFile(f, false); });
    f.addPrimitive("SDappendF", [](Forth& f) { writeFile(f, true); });
    f.addPrimitive("SDdeleteF", [](Forth& f) {
        const std::string name = f.zstringAt(f.pop());
        std::string why;
        if (!card(f)->remove(name, why))
            printLine(f, why);
    });

    // Joins the network and prints the board's address, which on this machine is the
    // loopback one. The password is taken and forgotten.
    f.addPrimitive("login", [](Forth& f) {
        f.pop();
        f.pop();
        printLine(f, "127.0.0.1");
    });
    // A vocabulary on the real board: `server` is found only after it.
    f.addPrimitive("telnetd", [](Forth& f) { f.select("telnetd"); });
    f.addPrimitive("server", [](Forth& f) {
        if (!f.selected("telnetd"))
            f.fail(Fault::Unknown, "server");
        f.pop();  // the port the host asked for; ports below 1024 need root here
        TelnetServer* telnet = f.peripherals().telnet;
        std::string error = "no network";
        if (telnet && telnet->listen(error))
            printLine(f, "Telnet server on 127.0.0.1 port " + std::to_string(telnet->port()));
        else
            printLine(f, "Telnet server failed: " + error);
    });
}

}  // namespace boardsim
