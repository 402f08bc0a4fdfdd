#pragma once
// Runs a handler body; an error it does not catch goes to the standard error box
// and the rest of the body is skipped. No exception ever leaves a Qt slot.
#include "common/Asker.h"
#include "common/Errors.h"

#include <exception>

template <class F>
void guarded(F &&body)
{
    try {
        body();
    } catch (const KorvexError &e) {
        Asker::error(e.message());
    } catch (const std::exception &e) {
        Asker::error(QString::fromLocal8Bit(e.what()));
    }
}
