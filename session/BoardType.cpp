#include "session/BoardType.h"

#include "platform/SettingsStore.h"

#include <QStringList>

namespace {
std::deque<BoardType> &table()
{
    static std::deque<BoardType> rows{
        // id, caption, action, store key, default, panel,
        // line end, connect wake, dialect, NAK, escape filter, Esc key, command line, backspace echo,
        // Telnet, SD card, words command, words format, own complaint texts, words in any case
        {"arduino", "Arduino FlashForth", "Arduino1", "Arduino", true, " MCU: Arduino",
         "\r", "\r\r", ReplyRule::Dialect::FlashForth, true, false, false, false, false,
         false, false, "words \r", WordsFormat::Blanks, {}, true},
        {"scamp2", "SCAMP2 FORTH", "SCAMPPIC241", "Scamp2", false, " MCU: Scamp2",
         "\r", "\r", ReplyRule::Dialect::FlashForth, true, true, true, false, false,
         false, false, "words \r", WordsFormat::Blanks, {}, true},
        {"scamp2-ansi", "SCAMP2 FORTH using ANSI Console", "SCAMPPIC24usingANSIConsole1", "Scamp2andANSIconsole", false,
         " MCU: Scamp2+ANSI Console",
         "\r", "\r\r", ReplyRule::Dialect::FlashForth, true, true, false, false, false,
         false, false, "words \r", WordsFormat::Blanks, {}, true},
        {"esp32", "ESP32 FORTH", "ESP32", "ESP32forth", false, " MCU: ESP32 w FORTH",
         "\n", "\r\r", ReplyRule::Dialect::Esp32, false, false, false, true, true,
         true, true, "words \r", WordsFormat::Blanks, {}, true},
        // Its lines end with LF alone; every line it takes answers " ok.", and a line that ends
        // with a complaint text is a complaint.
        {"mecrisp", "Mecrisp-Stellaris", "MecrispStellaris1", "MecrispStellaris", false, " MCU: Mecrisp-Stellaris",
         "\r", "\r", ReplyRule::Dialect::Mecrisp, false, false, false, false, false,
         false, false, "words \r", WordsFormat::NamedEntries, {" not found.", "Stack underflow"}, true},
    };
    return rows;
}
}

const std::deque<BoardType> &BoardType::all() { return table(); }

void BoardType::add(const BoardType &row) { table().push_back(row); }

const BoardType *BoardType::byId(const QString &id)
{
    for (const BoardType &t : all())
        if (id.compare(QLatin1String(t.id), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

QStringList BoardType::ids()
{
    QStringList out;
    for (const BoardType &t : all()) out << QLatin1String(t.id);
    return out;
}

const BoardType *BoardType::fromStores(const Settings::UserKeys &keys)
{
    const BoardType *chosen = nullptr;
    for (const BoardType &t : all())
        if (keys.readBool("MCUtype", t.storeKey, t.storeDefault)) chosen = &t;
    return chosen;
}

const BoardType &BoardType::fallback() { return all().front(); }

int BoardType::index() const
{
    const std::deque<BoardType> &rows = all();
    for (int i = 0; i < int(rows.size()); ++i)
        if (rows[i] == *this) return i;
    return -1;
}
