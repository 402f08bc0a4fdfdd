#include "platform/OpenAddress.h"

#include "tools/WebAddress.h"

#include <QDesktopServices>

QString openWebAddress(const QString &text)
{
    const WebAddress::Result r = WebAddress::classify(text);
    switch (r.kind) {
    case WebAddress::Kind::Nothing:
        return QString();
    case WebAddress::Kind::NotWeb:
        return WebAddress::refusal(text);
    case WebAddress::Kind::Web:
        break;
    }
    if (QDesktopServices::openUrl(r.url))
        return QString();
    return QStringLiteral("Cannot open \"%1\": no web browser could be started for it. Set a default web browser "
                          "for your desktop (xdg-settings set default-web-browser ...) and try again.")
        .arg(r.url.toString());
}
