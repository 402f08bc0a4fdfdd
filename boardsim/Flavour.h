// One row per simulated board. Everything that differs between the boards' Forth systems
// lives here as data; the interpreter (Forth.h) and the line handling (Board.h) are shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace boardsim {

class Forth;
using Cell = std::int64_t;

// Why a line did not go through.
enum class Fault {
    None,
    Unknown,         // word neither defined nor a number
    CompileOnly,     // control word used outside a definition
    AlreadyDefined,  // redefinition refused
    Underflow,
    Overflow,
    Structure,       // then without if, ; with an open if, ...
    Crash,           // division by zero: the chip resets
};

// How interpreting a compile-only word outside a definition goes.
enum class CompileOnlyRule {
    Refuse,        // FlashForth: complaint
    RunImmediate,  // ESP32Forth: the word does its compile-time work on the dictionary
};

struct Flavour {
    std::string_view name;  // value of --flavour
    int cellBits;           // 16 on the AVR and PIC24, 32 on the ESP32
    Cell dataStart;         // first address that variable / create / if hand out
    Cell textStart;         // where the strings of s" and z" are kept
    int stackCells;         // data stack size; more is an overflow
    long rxBufferBytes;     // the serial receive buffer (0: never full)

    // Line input. CR, LF and CR LF each end one line on every board.
    std::string_view lineEndEcho;  // what the board echoes for the byte that ends the line

    // Replies. Templates: {base} number base marker, {mem} memory, {stack} the stack
    // values each followed by a blank, {word} the offending word, {cause} reset cause.
    std::string_view okReply;         // after a line that went well, interpreting
    std::string_view compilingReply;  // after a line that left a definition open
    bool okAfterFault;                // the ok reply follows a complaint as well
    std::string_view unknownText;
    std::string_view compileOnlyText;
    std::string_view alreadyDefinedText;
    std::string_view underflowText;
    std::string_view overflowText;
    std::string_view structureText;
    CompileOnlyRule compileOnly;
    bool refuseRedefinition;
    Fault injectedFault;  // what --complain-at makes a line answer

    // Start-up. The banner carries the reset cause on FlashForth.
    std::string_view banner;
    char powerOnCause;
    char crashCause;
    std::string_view crashText;  // sent before the banner when the chip resets itself
    bool definitionsSurviveReset;  // FlashForth compiles to flash; ESP32Forth to RAM

    // words: user definitions (newest first), then kernelWords; FlashForth then starts a
    // new line for laterWords. A wrap column of 0 keeps all on one line.
    std::string_view wordsBegin;
    std::string_view kernelWords;  // names separated by single blanks (empty names allowed)
    std::string_view laterWords;
    int wordsWrapColumn;
    std::string_view wordsEnd;

    // The flavour's own words beyond the shared core (FlashForth's memory words, the
    // SCAMP2 colour words; ESP32 SD-card and Wi-Fi words would be added here).
    void (*addWords)(Forth&);

    // A redefinition that is made (not refused) prints this warning first; empty: none.
    std::string_view redefinedText;
    // words as one entry per line with its addresses and flags (Mecrisp-Stellaris), the
    // divider entry listed between the user's words and the kernel's.
    bool wordsAsEntries;
    std::string_view wordsDivider;
};

// nullptr when there is no flavour of that name.
const Flavour* findFlavour(std::string_view name);
// "arduino|scamp2|esp32|mecrisp"
std::string flavourNames();

// Fills {key} placeholders of a reply template.
std::string fillTemplate(std::string_view tmpl, const Forth& forth, std::string_view word = {},
                         char cause = 0);

}  // namespace boardsim
