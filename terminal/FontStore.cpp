#include "terminal/FontStore.h"

#include "common/Bytes.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace {
// Windows system colour indices and the palette colour that plays the same part.
QColor systemColor(int index)
{
    const QPalette p = QApplication::palette();
    switch (index) {
    case 0: return p.color(QPalette::Button);          // scroll bar
    case 1: return p.color(QPalette::Window);          // desktop
    case 2: case 27: return p.color(QPalette::Highlight);  // active caption
    case 3: case 28: return p.color(QPalette::Mid);    // inactive caption
    case 4: case 30: return p.color(QPalette::Window); // menu, menu bar
    case 5: return p.color(QPalette::Base);            // window
    case 6: return p.color(QPalette::Shadow);          // window frame
    case 7: return p.color(QPalette::WindowText);      // menu text
    case 8: return p.color(QPalette::Text);            // window text
    case 9: return p.color(QPalette::HighlightedText); // caption text
    case 10: case 11: return p.color(QPalette::Mid);   // borders
    case 12: return p.color(QPalette::Dark);           // app workspace
    case 13: case 29: return p.color(QPalette::Highlight);
    case 14: return p.color(QPalette::HighlightedText);
    case 15: return p.color(QPalette::Button);         // button face
    case 16: return p.color(QPalette::Dark);           // button shadow
    case 17: return p.color(QPalette::Disabled, QPalette::Text);
    case 18: return p.color(QPalette::ButtonText);
    case 19: return p.color(QPalette::Disabled, QPalette::WindowText);
    case 20: return p.color(QPalette::Light);
    case 21: return p.color(QPalette::Shadow);
    case 22: return p.color(QPalette::Midlight);
    case 23: return p.color(QPalette::ToolTipText);
    case 24: return p.color(QPalette::ToolTipBase);
    case 26: return p.color(QPalette::Link);
    default: return p.color(QPalette::Text);
    }
}
}

QColor colorFromValue(int value)
{
    const quint32 v = quint32(value);
    if ((v & 0xFF000000u) == 0xFF000000u) return systemColor(int(v & 0xFF));
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int valueFromColor(const QColor &c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

int paneFontColorValue(const QWidget *pane)
{
    const QVariant v = pane->property("FontColorValue");
    return v.isValid() ? v.toInt() : valueFromColor(pane->palette().color(QPalette::Text));
}

void setPaneFontColorValue(QWidget *pane, int value)
{
    pane->setProperty("FontColorValue", value);
    QPalette p = pane->palette();
    p.setColor(QPalette::Text, colorFromValue(value));
    p.setColor(QPalette::WindowText, colorFromValue(value));
    pane->setPalette(p);
}

int paneBackgroundValue(const QWidget *pane)
{
    const QVariant v = pane->property("BGcolorValue");
    return v.isValid() ? v.toInt() : valueFromColor(pane->palette().color(QPalette::Base));
}

void setPaneBackgroundValue(QWidget *pane, int value)
{
    pane->setProperty("BGcolorValue", value);
    QPalette p = pane->palette();
    p.setColor(QPalette::Base, colorFromValue(value));
    pane->setPalette(p);
}

int paneCharSet(const QWidget *pane)
{
    const QVariant v = pane->property("CharSet");
    return v.isValid() ? v.toInt() : 1;
}

void LoadFontFromIni(const QString &file, const QByteArray &section, QWidget *pane)
{
    Settings::IniFile ini(file);
    QFont f = pane->font();
    const QByteArray name = ini.readString(section, "Name", QByteArray()); // missing or empty: the font keeps its face
    if (!name.isEmpty()) f.setFamily(bytesToText(name));
    pane->setProperty("CharSet", ini.readInteger(section, "CharSet", paneCharSet(pane)));
    setPaneFontColorValue(pane, ini.readInteger(section, "Color", paneFontColorValue(pane)));
    const int size = ini.readInteger(section, "Size", f.pointSize());
    if (size > 0) f.setPointSize(size);
    int style = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    style = ini.readInteger(section, "Style", style) & 0xFF;
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    pane->setFont(f);
}

void SaveFontToIni(const QString &file, const QByteArray &section, QWidget *pane)
{
    Settings::IniFile ini(file);
    const QFont f = pane->font();
    // The settings file is 8-bit text: a face name it cannot hold is refused before
    // anything is written (the pane keeps the font for this run).
    ini.writeString(section, "Name", textToBytes(f.family(), QStringLiteral("The font was not stored in the settings file.")));
    ini.writeInteger(section, "CharSet", paneCharSet(pane));
    ini.writeInteger(section, "Color", paneFontColorValue(pane));
    ini.writeInteger(section, "Size", f.pointSize() > 0 ? f.pointSize() : qRound(f.pointSizeF()));
    ini.writeInteger(section, "Style",
                     (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0));
}

void LoadMemoColorFromIni(const QString &file, const QByteArray &section, QWidget *pane)
{
    Settings::IniFile ini(file);
    setPaneBackgroundValue(pane, ini.readInteger(section, "BGcolor", paneBackgroundValue(pane)));
}

void SaveMemoColorToIni(const QString &file, const QByteArray &section, QWidget *pane)
{
    Settings::IniFile ini(file);
    ini.writeInteger(section, "BGcolor", paneBackgroundValue(pane));
}

void LoadMemoTextColorFromIni(const QString &file, const QByteArray &section, QWidget *pane)
{
    Settings::IniFile ini(file);
    setPaneFontColorValue(pane, ini.readInteger(section, "TextColor", paneFontColorValue(pane)));
}

void SaveMemoTextColorToIni(const QString &file, const QByteArray &section, QWidget *pane)
{
    Settings::IniFile ini(file);
    ini.writeInteger(section, "TextColor", paneFontColorValue(pane));
}
