#include "CodePage.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace {

// 0x80 to 0x9F; 0 marks the five bytes the code page leaves unused.
const std::uint16_t High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string &out, std::uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

bool TerminalSpeaksUtf8()
{
    std::setlocale(LC_CTYPE, "");
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string Cp1252ToUtf8(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            AppendUtf8(out, High[b - 0x80] ? High[b - 0x80] : 0xFFFD);
        else
            AppendUtf8(out, b);
    }
    return out;
}

bool Utf8ToCp1252(const std::string &text, std::string &bytes, std::uint32_t &refused)
{
    bytes.clear();
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0;
        std::size_t length = 0;
        if (b < 0x80) { c = b; length = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; length = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; length = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; length = 4; }
        else { refused = 0xFFFD; return false; }
        if (i + length > text.size()) { refused = 0xFFFD; return false; }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) { refused = 0xFFFD; return false; }
            c = (c << 6) | (cont & 0x3F);
        }
        i += length;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes += char(c);
            continue;
        }
        bool found = false;
        for (int k = 0; k < 32; ++k)
            if (High[k] == c) {
                bytes += char(0x80 + k);
                found = true;
                break;
            }
        if (!found) {
            refused = c;
            return false;
        }
    }
    return true;
}
