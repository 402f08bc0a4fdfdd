#include "tools/OpenWebAddress.h"

#include "platform/OpenAddress.h"
#include "tools/WebAddress.h"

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
    return openInBrowser(r.url);
}
