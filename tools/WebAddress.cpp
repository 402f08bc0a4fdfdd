#include "tools/WebAddress.h"

namespace WebAddress {

Result classify(const QString &text)
{
    const QString shown = text.trimmed();
    if (shown.isEmpty())
        return {};
    // A path that exists here would come back as a file address: only a text that
    // names a web address, with or without its scheme, counts.
    const QUrl url = QUrl::fromUserInput(shown, QString(), QUrl::DefaultResolution);
    const QString scheme = url.scheme().toLower();
    const bool web = url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"));
    return web ? Result{Kind::Web, url} : Result{Kind::NotWeb, QUrl()};
}

QString refusal(const QString &text)
{
    return QStringLiteral("\"%1\" is not a web address, so it was not opened. Only addresses that start with "
                          "http://, https:// or ftp:// (or www.) are handed to the browser.")
        .arg(text.trimmed());
}

}
