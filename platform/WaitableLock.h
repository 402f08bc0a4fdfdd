#pragma once
// A lock that one process of this user holds at a time, for a job that only one of them
// may do (taking the console's typed lines). The others wait for it without polling and
// are told as soon as it is theirs, also when the holder ended without letting go.
#include <QObject>
#include <QString>

class QSocketNotifier;

class WaitableLock : public QObject {
    Q_OBJECT
public:
    enum class State { Released, Held, Waiting, Failed };

    // `path` names the lock's file, in a folder that only this user can enter.
    explicit WaitableLock(const QString &path, QObject *parent = nullptr);
    ~WaitableLock() override; // lets go, or stops waiting

    // Takes the lock when nobody holds it (Held); otherwise waits for it (Waiting) and
    // emits taken() once it is ours. Failed when the lock's file cannot be used.
    State take();
    // Lets go; a lock that waits stops waiting.
    void release();

    State state() const { return m_state; }
    // What went wrong, naming the file, once the state is Failed.
    QString errorString() const { return m_error; }

signals:
    void taken();

private:
    bool attempt();
    bool fail(const QString &what, int err);
    bool failToOpen(int result);
    void stopWatching();
    void watchChanged();

    QString m_path;
    State m_state = State::Released;
    QString m_error;
    int m_held = -1;  // the open file that carries the lock
    int m_watch = -1; // while waiting: the file opened for reading only
    QSocketNotifier *m_notifier = nullptr;
};
