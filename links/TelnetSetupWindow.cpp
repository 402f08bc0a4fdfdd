#include "links/TelnetSetupWindow.h"

#include "common/Asker.h"
#include "common/Bytes.h"
#include "common/Errors.h"
#include "common/Handler.h"
#include "common/TextRules.h"
#include "platform/WholeFile.h"
#include "platform/DataProtection.h"
#include "platform/Fonts.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QtDebug>

namespace {
const QString kKeptForThisRun = QStringLiteral("\n\nThe Wi-Fi password is kept for this run only: it was not written to %1.");
}

TTELNET::TTELNET(QWidget *parent) : HideOnClose<QWidget>(parent)
{
    setObjectName(QStringLiteral("TELNET"));
    setWindowTitle(QStringLiteral("TELNET"));
    resize(420, 260);
    const QFont bold = familyFont(QStringLiteral("MS Sans Serif"), 13, true);
    auto *grid = new QGridLayout(this);
    auto field = [&](int row, const char *name, const char *label, QLabel **labelOut) {
        auto *l = new QLabel(QString::fromLatin1(label), this);
        l->setObjectName(QStringLiteral("Label%1").arg(row + 1));
        l->setFont(bold);
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setAccessibleDescription(e->objectName());
        e->setAccessibleName(l->text());
        e->setFont(bold);
        l->setBuddy(e);
        grid->addWidget(l, row * 2, 0, 1, 2);
        grid->addWidget(e, row * 2 + 1, 0);
        *labelOut = l;
        return e;
    };
    Edit1 = field(0, "Edit1", "IP number on Telnet server:", &Label1);
    Edit2 = field(1, "Edit2", "Port number:", &Label2);
    Edit3 = field(2, "Edit3", "Router WIFI Name", &Label3);
    Edit4 = field(3, "Edit4", "Router PASSWORD", &Label4);
    Edit4->setEchoMode(QLineEdit::Password);
    Edit4->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // '*'
    CheckBox1 = new QCheckBox(QStringLiteral("Show PW"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setAccessibleDescription(QStringLiteral("CheckBox1"));
    grid->addWidget(CheckBox1, 7, 1);
    connect(CheckBox1, &QCheckBox::clicked, this, &TTELNET::CheckBox1Click);

    m_filePath = settingsFilePath();
    FormCreate();
    connect(Edit4, &QLineEdit::textChanged, this, [this] { m_passwordUnread = false; });
}

QString TTELNET::serverAddress() const { return Edit1->text(); }
QString TTELNET::portText() const { return Edit2->text(); }
// The board and TELNET.INF take 8-bit text: a character without its byte is refused.
QByteArray TTELNET::wifiName() const { return textToBytes(Edit3->text(), QStringLiteral("Nothing was sent or written."), 0); }
QByteArray TTELNET::wifiPassword() const { return textToBytes(Edit4->text(), QStringLiteral("Nothing was sent or written."), 0); }

QString TTELNET::filePath() const { return m_filePath; }

QString TTELNET::settingsFilePath()
{
    // The current folder follows every file opened, so it is looked at once, at start;
    // from then on the same file is read and written.
    const QFileInfo here(QDir::current().absoluteFilePath(QString::fromLatin1(kFileName)));
    if (here.exists() || here.isSymLink()) return here.absoluteFilePath();
    return Paths::dataDir() + QLatin1Char('/') + QString::fromLatin1(kFileName);
}

void TTELNET::showSetup()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TTELNET::showEvent(QShowEvent *event)
{
    HideOnClose<QWidget>::showEvent(event);
    if (m_placed) return;
    m_placed = true;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TTELNET::FormCreate()
{
    guarded([&] {
        // Only a regular file of a settings file's size: a FIFO of that name must not hold
        // up the start, nor a link to a device fill the memory. A missing file is no error.
        const RegularFile::Result file = RegularFile::read(filePath(), RegularFile::kSettingsMaxBytes);
        if (file.outcome != RegularFile::Outcome::Read) {
            if (file.outcome != RegularFile::Outcome::Missing)
                qWarning().noquote() << QStringLiteral("The Telnet settings file \"%1\" %2: the defaults are used.")
                                            .arg(QDir::toNativeSeparators(filePath()), file.why);
            Edit1->setText(QString::fromLatin1(kDefaultAddress));
            Edit2->setText(QString::fromLatin1(kDefaultPort));
            Edit3->setText(QString::fromLatin1(kDefaultWifiName));
            Edit4->clear(); // no password is built in
            return;
        }
        const QByteArray &data = file.data;
        const QList<QByteArray> lines = splitTextLines(data);
        auto line = [&](int i) { return i < lines.size() ? lines[i] : QByteArray(); };
        Edit1->setText(bytesToText(line(0)));
        Edit2->setText(bytesToText(line(1)));
        Edit3->setText(bytesToText(line(2)));
        const QByteArray stored = line(3);
        m_storedLine = DataProtection::hasProtectedForm(stored) ? stored : QByteArray();
        QByteArray password;
        QString problem;
        if (DataProtection::unprotect(stored, &password, &problem) == DataProtection::Opened::KeyRefused) {
            m_passwordUnread = true;
            Asker::warning(problem + QStringLiteral("\n\nThe Wi-Fi password stored in %1 was not read; type it into "
                                                    "TELNET > Setup for this run.").arg(QDir::toNativeSeparators(filePath())));
        }
        Edit4->setText(bytesToText(password));
    });
}

void TTELNET::FormClose()
{
    guarded([&] {
        const QByteArray password = wifiPassword();
        QByteArray line4;
        if (m_passwordUnread) {
            line4 = m_storedLine;
        } else if (!password.isEmpty()) {
            QString problem;
            if (!DataProtection::protect(password, &line4, &problem)) {
                line4 = m_storedLine;
                Asker::warning(problem + kKeptForThisRun.arg(QDir::toNativeSeparators(filePath())));
            }
        }
        QByteArray data;
        const QString notWritten = QStringLiteral("The Telnet settings were not written.");
        for (const QByteArray &l : {textToBytes(Edit1->text(), notWritten, 0), textToBytes(Edit2->text(), notWritten, 0), wifiName(), line4})
            data += l + "\r\n";
        Paths::ensureDir(QFileInfo(filePath()).absolutePath());
        writeWholeFile(filePath(), data);
        m_storedLine = line4;
    });
}

void TTELNET::CheckBox1Click() { Edit4->setEchoMode(CheckBox1->isChecked() ? QLineEdit::Normal : QLineEdit::Password); }
