#pragma once
// The board's text is 8-bit, in Windows-1252 (the code page Korvexterm keeps it in). A
// terminal emulator that runs in a UTF-8 locale shows it through this table, and the
// lines typed there go back as those bytes; in any other locale the bytes pass unchanged.
#include <cstdint>
#include <string>

// True when the locale (LC_CTYPE from the environment) speaks UTF-8.
bool TerminalSpeaksUtf8();
// Each byte as the character Windows-1252 gives it, in UTF-8. The five bytes the code page
// leaves unused would be C1 controls to the terminal (0x90 starts a device control
// string), so they show as U+FFFD. ASCII, and with it every escape sequence, is unchanged.
std::string Cp1252ToUtf8(const std::string &bytes);
// A typed UTF-8 line as Windows-1252 bytes. False when a character has no byte (or the
// UTF-8 is broken); `refused` is then its code point (0xFFFD for broken UTF-8).
bool Utf8ToCp1252(const std::string &text, std::string &bytes, std::uint32_t &refused);
