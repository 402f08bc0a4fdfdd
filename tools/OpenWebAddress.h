#pragma once
// Every link the windows open goes through here: only web addresses reach the browser.
#include <QString>

// Opens text when it is a web address (tools/WebAddress.h). Returns an empty string
// when it was handed over or there was nothing to open (an empty text), otherwise what
// the user is told: why it was not opened.
QString openWebAddress(const QString &text);
