#pragma once
// Hands an address to the user's default browser (the shell's "open" elsewhere).
#include <QString>
#include <QUrl>

// Returns an empty string when the address was handed over, otherwise what the user is
// told: why it could not be opened and what to try.
QString openInBrowser(const QUrl &url);
