#include "tools/WordsWindow.h"

#include "common/Bytes.h"
#include "common/Handler.h"
#include "common/SharedFlags.h"
#include "platform/Fonts.h"
#include "session/ComPort.h"
#include "session/BoardSession.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTimer>

TWords::TWords(BoardSession *session, QWidget *parent) : HideOnClose<QWidget>(parent), m_session(session)
{
    setObjectName(QStringLiteral("Words"));
    setWindowTitle(QStringLiteral("Words (alphabetically sorted)"));
    resize(297, 674);
    setWordsCaptureState(this, WordsCaptureState::Off);
    const char *const lines[3] = {"Doubleclick on a word copies it to commandline,", "or hit the ENTER/RETURN key.",
                                  "Enter first letter of a word to search for it."};
    QLabel **labels[3] = {&Label1, &Label2, &Label3};
    for (int i = 0; i < 3; ++i) {
        *labels[i] = new QLabel(QString::fromLatin1(lines[i]), this);
        (*labels[i])->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        (*labels[i])->setGeometry(24, 8 + 20 * i, 265, 18);
    }
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleDescription(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("Words"));
    ListBox1->setGeometry(24, 72, 249, 553);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setFont(familyFont(QStringLiteral("Verdana"), 19));
    ListBox1->setUniformItemSizes(true);
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 23px; }"));
    // The list's own keyboard search finds a word by its first letters; its own
    // sorting is not used (it is case-sensitive and ignores the locale).
    ListBox1->installEventFilter(this);
    ListBox1->viewport()->installEventFilter(this);
    Button1 = new QPushButton(QStringLiteral("List and Sort WORDS"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleDescription(QStringLiteral("Button1"));
    Button1->setGeometry(24 + (249 - 161) / 2, 72 + (553 - 25) / 2, 161, 25);
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, &TWords::Button1Click);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kListingDelayMs);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TWords::Timer1Timer);
}

bool TWords::capturing() const { return isVisible() && wordsCaptureStateOf(this) == WordsCaptureState::On; }

void TWords::captured(const QByteArray &chunk) { Memo1.append(chunk); }

void TWords::startCapture()
{
    guarded([&] {
        if (!m_session->serialOpen()) return;
        setWordsCaptureState(this, WordsCaptureState::On);
        show();
        raise();
        activateWindow();
        Memo1.clear();
        m_session->sendBytes(m_session->boardType().wordsCommand);
    });
}

void TWords::showEvent(QShowEvent *event)
{
    HideOnClose<QWidget>::showEvent(event);
    if (!event->spontaneous()) Timer1->start(); // FormShow
}

void TWords::Timer1Timer()
{
    Timer1->stop();
    Button1->click();
}

void TWords::Button1Click()
{
    const bool entries = m_session->boardType().wordsFormat == WordsFormat::NamedEntries;
    const WordsList::Tokens tokens = entries ? Memo1.namedEntries() : Memo1.tokens();
    if (tokens.promptSeen) setWordsCaptureState(this, WordsCaptureState::Off);
    // Added to what the list holds already; duplicates stay.
    WordsList::insertSorted(&m_words, tokens.words, m_order);
    ListBox1->clear();
    for (const QByteArray &w : m_words) ListBox1->addItem(bytesToText(w));
    Button1->hide();
    if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
    ListBox1->setFocus();
    // The source editor checks its words against the last listing of the board type.
    emit listingShown(Memo1.bytes());
}

void TWords::pickSelected()
{
    const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
    if (selected.isEmpty()) return;
    const QByteArray word = m_words.value(ListBox1->row(selected.first())); // the board's own bytes
    emit wordPicked(word);
}

bool TWords::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([&] { pickSelected(); });
            return true;
        }
    } else if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The word under the pointer (the first click of the two selects it already).
        if (QListWidgetItem *item = ListBox1->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint()))
            ListBox1->setCurrentItem(item);
        guarded([&] { pickSelected(); });
        return true;
    }
    return HideOnClose<QWidget>::eventFilter(watched, event);
}

void TWords::closed()
{
    // A listing still due would list the emptied buffer and hide the button.
    Timer1->stop();
    ListBox1->clear();
    m_words.clear();
    Memo1.clear();
    setWordsCaptureState(this, WordsCaptureState::Off);
    Button1->show();
}
