#pragma once
// What a web link or a double-clicked help line hands to the user's browser. Only web
// addresses go: a links file or help file from elsewhere must not be able to make a
// click open a local program or file.
#include <QString>
#include <QUrl>

namespace WebAddress {

enum class Kind { Nothing, Web, NotWeb };

struct Result {
    Kind kind = Kind::Nothing;
    QUrl url; // for Web: the address as the browser gets it
};

// The text as the user wrote it: blanks around it do not count; an address without a
// scheme ("www.example.com") is taken as http. Web: http, https or ftp with a host.
// Nothing: the text is empty or blank. NotWeb: anything else (a local path, file:,
// javascript:, a sentence).
Result classify(const QString &text);

// What the user is told when text is not opened because it is no web address.
QString refusal(const QString &text);

}
