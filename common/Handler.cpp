#include "common/Handler.h"

#include <QtGlobal>

namespace {
Handler::Report g_report = nullptr; // constant-initialised: set before any handler runs
}

namespace Handler {

void setReport(Report report) { g_report = report; }

void report(const QString &text)
{
    if (g_report)
        g_report(text);
    else
        qWarning("%s", qPrintable(text));
}

}
