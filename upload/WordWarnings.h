#pragma once
// korvex-upload's --check-words: before anything is sent, the words of the file (and of
// the include files the upload would follow) that the board's word list does not hold
// and that no file of the upload defines, one warning line each in the FILE:LINE: form.
#include "upload/UploadOptions.h"

#include <QByteArray>
#include <QString>

struct WordWarnings {
    QByteArray text;   // the warning lines, for standard error
    int count = 0;     // how many words
    QString error;     // the word file could not be read or holds no words
    bool unreadable = false; // the former
};

// `mainText` is the file's content as read. Case matters as on the board of the type
// (FlashForth and ESP32Forth find words whatever their case).
WordWarnings checkWords(const UploadOptions &options, const QByteArray &mainText);
