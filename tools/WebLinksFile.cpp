#include "tools/WebLinksFile.h"

#include "common/TextRules.h"
#include "tools/ToolFiles.h"

#include <QDir>

namespace WebLinksFile {

QString filePath(const QString &dir) { return dir + QStringLiteral("/WEBlinks.txt"); }

QList<Entry> parse(const QByteArray &text)
{
    const QList<QByteArray> lines = splitTextLines(text);
    QList<Entry> entries(kEntries);
    for (int i = 0; i < kEntries && i < lines.size(); ++i)
        SplitAtChar(lines.at(i), kSeparator, &entries[i].description, &entries[i].address);
    return entries;
}

QByteArray format(const QList<Entry> &entries)
{
    QByteArray out;
    for (int i = 0; i < kEntries; ++i) {
        if (i > 0)
            out.append("\r\n", 2);
        if (i < entries.size()) {
            out.append(entries.at(i).description);
            out.append(kSeparator);
            out.append(entries.at(i).address);
        } else {
            out.append(kSeparator);
        }
    }
    return out;
}

QString storeProblem(const QList<Entry> &entries)
{
    const auto hasBreak = [](const QByteArray &b) { return b.contains('\r') || b.contains('\n'); };
    QStringList problems;
    for (int i = 0; i < kEntries && i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        if (e.description.contains(kSeparator))
            problems << QStringLiteral(
                "The description of F%1 holds \"\u00bd\", the character that separates a description from "
                "its address in WEBlinks.txt; it would be cut there when the file is read again. "
                "Write it another way (for example 1/2).").arg(i + 1);
        if (hasBreak(e.description) || hasBreak(e.address))
            problems << QStringLiteral("The entry of F%1 holds a line break, which would move every later "
                                       "entry down one line in WEBlinks.txt. Remove it.").arg(i + 1);
    }
    return problems.join(QLatin1Char('\n'));
}

QList<Entry> builtIn()
{
    // Descriptions kept byte for byte as users of this list know them, spelling included.
    return {
        {"ESP32Forth Glossary", "https://esp32forth.appspot.com/ESP32forth.html"},
        {"ESP32 Forth Download Install info", "https://github.com/flagxor/ueforth"},
        {"Forth community discussion group (r/Forth)", "https://www.reddit.com/r/Forth/"},
        {"ESP32 Pinout Reference", "https://randomnerdtutorials.com/esp32-pinout-reference-gpios/"},
        {"ESP32Forth Glossary ALTERNATIVE", "https://esp32.arduino-forth.com/"},
        {"ESP32 Technical Referense - WEB alternative", "https://docs.espressif.com/projects/esp-idf/en/latest/esp32/"},
        {"ESP32 Technical Reference Manual (Espressif)",
         "https://www.espressif.com/sites/default/files/documentation/esp32_technical_reference_manual_en.pdf"},
        {"SD Card HW info (SW Arduino)", "https://randomnerdtutorials.com/esp32-microsd-card-arduino/"},
        {"SD card SW info Arduino", "https://www.arduino.cc/reference/en/libraries/sd/"},
        {"esp32_datasheet_en.pdf", "https://www.espressif.com/sites/default/files/documentation/esp32_datasheet_en.pdf"},
        {"23017 16 bit I2C expander data", "https://www.microchip.com/en-us/product/MCP23017"},
        {"I2C Communication Protocol", "https://www.nxp.com/docs/en/user-guide/UM10204.pdf"},
    };
}

QString save(const QString &path, const QList<Entry> &entries)
{
    const QString problem = storeProblem(entries);
    if (!problem.isEmpty())
        return QStringLiteral("WEBlinks.txt (%1) was not saved.\n%2").arg(QDir::toNativeSeparators(path), problem);
    return ToolFiles::writeWholeFile(path, format(entries));
}

}
