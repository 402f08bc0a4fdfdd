#include "platform/Fonts.h"

#include <QStringList>

namespace {
QStringList standIns(const QString &family)
{
    if (family == QLatin1String("Courier New")) return {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
    if (family == QLatin1String("Verdana")) return {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    if (family == QLatin1String("MS Sans Serif")) return {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    return {};
}
}

void installFontSubstitutions()
{
    for (const char *family : {"Courier New", "Verdana", "MS Sans Serif"})
        QFont::insertSubstitutions(QString::fromLatin1(family), standIns(QString::fromLatin1(family)));
}

QFont familyFont(const QString &family, int pixelSize, bool bold)
{
    QFont f;
    f.setFamilies(QStringList{family} + standIns(family));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
