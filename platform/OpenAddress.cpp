#include "platform/OpenAddress.h"

#include <QDesktopServices>

QString openInBrowser(const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return QString();
    return QStringLiteral("Cannot open \"%1\": no web browser could be started for it. Set a default web browser "
                          "for your desktop (xdg-settings set default-web-browser ...) and try again.")
        .arg(url.toString());
}
