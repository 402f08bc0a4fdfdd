#pragma once
// Errors are exceptions; a handler that does not catch one leaves it to the
// standard error box (see common/Handler.h), and the rest of that handler is skipped.
#include <QString>
#include <stdexcept>

class KorvexError : public std::runtime_error {
public:
    explicit KorvexError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
