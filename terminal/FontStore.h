#pragma once
// Font, background and text colour of a text pane in the settings file (store 1).
// Colours are kept as the stored 32-bit value 0x00BBGGRR; a negative value names a
// system colour by the index in its low byte. The pane remembers the value it was
// given, so a system colour is written back as the system colour it was.
#include <QByteArray>
#include <QColor>
#include <QString>

class QWidget;

// Colour value <-> colour; system colours map to the matching palette colour.
QColor colorFromValue(int value);
int valueFromColor(const QColor &color);

// The pane's font colour and background as stored values.
int paneFontColorValue(const QWidget *pane);
void setPaneFontColorValue(QWidget *pane, int value);
int paneBackgroundValue(const QWidget *pane);
void setPaneBackgroundValue(QWidget *pane, int value);
// The font's character set number (kept for the file; the toolkit has no use for it).
int paneCharSet(const QWidget *pane);

void LoadFontFromIni(const QString &file, const QByteArray &section, QWidget *pane);
void SaveFontToIni(const QString &file, const QByteArray &section, QWidget *pane);
void LoadMemoColorFromIni(const QString &file, const QByteArray &section, QWidget *pane);
void SaveMemoColorToIni(const QString &file, const QByteArray &section, QWidget *pane);
// The pane's text colour beside its background, under the key "TextColor" of the same
// section (default: its current colour, the font's); the background's key is untouched.
void LoadMemoTextColorFromIni(const QString &file, const QByteArray &section, QWidget *pane);
void SaveMemoTextColorToIni(const QString &file, const QByteArray &section, QWidget *pane);
