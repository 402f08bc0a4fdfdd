#pragma once
// The built-in help text: web addresses, the source directives, and a glossary of
// FlashForth words, kept as a Qt resource in tools/HelpText.txt. Its bytes are
// Windows-1252 (in fact plain ASCII) with CR LF line ends, as a help file is.
#include <QByteArray>

namespace HelpText {
// The whole text, byte for byte. Never empty in a correct build.
QByteArray builtIn();
}
