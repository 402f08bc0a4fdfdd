#pragma once
// Runs a handler body; an error it does not catch is reported (in the program: the
// standard error box) and the rest of the body is skipped. Every entry point from the
// event loop (slot, timer, queued call) goes through here: no exception ever leaves one.
#include "common/Errors.h"

#include <QString>

#include <exception>
#include <new>

namespace Handler {
// Shows an error that no handler caught. The program's windows report through the
// standard error box (installed by the asker); without a reporter the text is a warning
// on standard error.
using Report = void (*)(const QString &text);
void setReport(Report report);
void report(const QString &text);
}

template <class F>
void guarded(F &&body)
{
    try {
        body();
    } catch (const KorvexError &e) {
        Handler::report(e.message());
    } catch (const std::bad_alloc &) {
        Handler::report(QStringLiteral("Out of memory: the last action needed more memory than there is, and was stopped."));
    } catch (const std::exception &e) {
        Handler::report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Handler::report(QStringLiteral("An unexpected error stopped the last action."));
    }
}
