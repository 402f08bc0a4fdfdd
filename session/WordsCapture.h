#pragma once
// The narrow handle through which the words window takes the board's text while it
// captures a `words` listing. The receive path asks it on every chunk, synchronously.
#include <QByteArray>

class WordsCapture {
public:
    virtual ~WordsCapture() = default;
    virtual bool capturing() const = 0;
    // A received chunk, as it came (called under the receive queue's lock).
    virtual void captured(const QByteArray &chunk) = 0;
};
