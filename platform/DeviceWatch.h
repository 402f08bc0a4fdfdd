#pragma once
// Waits, without polling, for a device file to come back after it went away (a USB
// serial adapter pulled out and plugged in again). Watches the folders on the way to the
// device: the one that holds the path, or the nearest one that still exists (a
// /dev/serial/by-id folder goes with its last device), and, for a symbolic link, those of
// its targets. Costs nothing while nothing changes there.
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

class DeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit DeviceWatch(QObject *parent = nullptr);
    ~DeviceWatch() override;

    // Starts waiting for `path` (a device file or a symbolic link to one); false, with
    // `why`, when the system refuses to watch. A path that names a device at this moment
    // must first be seen gone: a device that reported an error but stayed is not "back".
    bool start(const QString &path, QString *why = nullptr);
    void stop();
    bool active() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // The folders watched now (for tests and messages).
    QStringList watchedFolders() const { return m_folders; }

signals:
    // The path names a character device again after it was gone. Emitted again at each
    // later change of the watched folders while it does, until stop(): a device that is
    // back but not yet usable (its permissions are set a moment later) can be tried again.
    void deviceBack();

private:
    void onEvents();
    bool rewatch(QString *why);
    bool deviceThere() const;

    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QStringList m_folders;   // watched, one per watch descriptor
    QList<int> m_watches;
    QStringList m_names;     // the entries in those folders that lead to the device
    bool m_gone = false;
};
