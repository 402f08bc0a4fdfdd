#include "tools/HelpWindow.h"

#include "common/Asker.h"
#include "common/Bytes.h"
#include "common/FindInMemo.h"
#include "common/Handler.h"
#include "common/TextRules.h"
#include "platform/Fonts.h"
#include "tools/OpenWebAddress.h"
#include "platform/Paths.h"
#include "tools/HelpRules.h"
#include "tools/HelpText.h"
#include "tools/ToolFiles.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextBlock>
#include <QVBoxLayout>

TForm3::TForm3(QWidget *parent) : HideOnClose<QMainWindow>(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Help FlashForth GLOSSARY"));
    resize(899, 480);

    QMenuBar *bar = menuBar();
    auto named = [](QAction *a, const char *name) {
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu *file = bar->addMenu(QStringLiteral("File"));
    File1 = named(file->menuAction(), "File1");
    Close1 = named(file->addAction(QStringLiteral("Close"), this, &TForm3::Close1Click), "Close1");
    Search1 = named(bar->addAction(QStringLiteral("Search"), this, &TForm3::Search1Click), "Search1");
    SearhAgain1 = named(bar->addAction(QStringLiteral("Search Again"), this, &TForm3::SearhAgain1Click), "SearhAgain1");
    Home1 = named(bar->addAction(QStringLiteral("Home"), this, &TForm3::Home1Click), "Home1");

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QWidget(central);
    strip->setFixedHeight(41);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 8, 8, 8);
    Edit1 = new QLineEdit(strip);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleDescription(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Text to search"));
    Edit1->setFixedWidth(112);
    Edit1->setFont(familyFont(QStringLiteral("Verdana"), 13, true));
    Edit1->installEventFilter(this);
    Label1 = new QLabel(QStringLiteral("< Text to search"), strip);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The folder where the help text is looked for, as this machine has it; shown from the
    // home folder on (~/...) and whole in the tooltip.
    const QString folder = QDir::toNativeSeparators(Paths::dataDir());
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    const QString shown = folder.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + folder.mid(home.size()) : folder;
    Label2 = new QLabel(QStringLiteral("( TIP: This is the default help text.  Make your own: Place a file \"MyHelp.txt\" "
                                       "in %1  )").arg(shown),
                        strip);
    Label2->setToolTip(QStringLiteral("Your own help text: %1").arg(QDir::toNativeSeparators(HelpRules::myHelpPath(Paths::dataDir()))));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAccessibleDescription(QStringLiteral("Label2"));
    row->addWidget(Edit1);
    row->addWidget(Label1);
    row->addSpacing(16);
    row->addWidget(Label2, 1);
    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleDescription(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Help text"));
    Memo1->setReadOnly(true);
    // Read-only, yet the search's selection and Home's caret move like in an editor.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(familyFont(QStringLiteral("Verdana"), 19));
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0)); // silver
    Memo1->setPalette(p);
    Memo1->viewport()->installEventFilter(this);
    column->addWidget(strip);
    column->addWidget(Memo1, 1);
    setCentralWidget(central);
    // The built-in text goes into the pane when it is first needed (see ensureHelpText).
}

void TForm3::ensureHelpText() const
{
    if (m_textSet) return;
    m_textSet = true;
    putHelpText(HelpText::builtIn());
}

void TForm3::setHelpText(const QByteArray &text)
{
    m_textSet = true;
    putHelpText(text);
}

void TForm3::putHelpText(const QByteArray &text) const
{
    QByteArray t = text;
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    Memo1->setPlainText(bytesToText(t));
}

QByteArray TForm3::helpText() const
{
    ensureHelpText();
    QByteArray out;
    for (QTextBlock b = Memo1->document()->firstBlock(); b.isValid(); b = b.next()) {
        if (b != Memo1->document()->firstBlock()) out.append("\r\n", 2);
        out.append(textToProbeBytes(b.text()));
    }
    return out;
}

void TForm3::showEvent(QShowEvent *event)
{
    HideOnClose<QMainWindow>::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TForm3::FormShow()
{
    ensureHelpText();
    QByteArray data;
    QString error;
    switch (ToolFiles::readWholeFile(HelpRules::myHelpPath(Paths::dataDir()), &data, &error)) {
    case ToolFiles::ReadOutcome::Read:
        setHelpText(data);
        Label2->hide();
        break;
    case ToolFiles::ReadOutcome::Missing:
        Label2->show();
        break;
    case ToolFiles::ReadOutcome::Failed:
        // The text shown stays as it was.
        emit logMessage(textToProbeBytes(QStringLiteral("Warning: MyHelp.txt was not loaded. ") + error));
        Asker::error(error);
        break;
    }
}

void TForm3::search(bool fromTop)
{
    guarded([&] {
        ensureHelpText();
        const QByteArray text = textToProbeBytes(Edit1->text()); // looked for, never sent
        // Counted as the control counts: every line break two characters.
        const QTextDocument *doc = Memo1->document();
        const qsizetype count = doc->characterCount() - 1 + doc->blockCount() - 1;
        if (!HelpRules::searchRuns(count, text)) return;
        Memo1->setFocus();
        if (fromTop) {
            QTextCursor c = Memo1->textCursor();
            c.setPosition(0);
            Memo1->setTextCursor(c);
            Memo1->ensureCursorVisible();
        }
        FindInMemo(Memo1, text, FindIgnoreCase);
    });
}

void TForm3::Search1Click() { search(true); }

void TForm3::SearhAgain1Click() { search(false); }

void TForm3::Home1Click()
{
    ensureHelpText();
    QTextCursor c = Memo1->textCursor();
    c.setPosition(0);
    Memo1->setTextCursor(c);
    Memo1->ensureCursorVisible();
    Memo1->setFocus();
}

void TForm3::Close1Click() { close(); }

void TForm3::Memo1DblClick(const QPoint &at)
{
    QTextCursor c = Memo1->cursorForPosition(at);
    const QTextBlock block = c.block();
    // Looked at as bytes (one per character, so positions stay); what opens is the text.
    const QByteArray line = textToProbeBytes(block.text());
    // The word runs from blank to blank: Qt's own would stop at "/", ":" and ".".
    const int column = c.positionInBlock();
    const QByteArray word = HelpRules::doubleClickWord(line, column);
    int begin = 0;
    if (!word.isEmpty()) {
        // Where that word starts: at the byte under the caret, or the one before it.
        const auto blank = [&line](int i) { return line.at(i) == ' ' || line.at(i) == '\t'; };
        begin = column < line.size() && !blank(column) ? column : column - 1;
        while (begin > 0 && !blank(begin - 1)) --begin;
        c.setPosition(block.position() + begin);
        c.setPosition(block.position() + begin + int(word.size()), QTextCursor::KeepAnchor);
        Memo1->setTextCursor(c);
    }
    const QByteArray address = HelpRules::linkToOpen(line, word);
    if (address.isEmpty()) return;
    const QString problem = openWebAddress(address == line ? block.text() : block.text().mid(begin, word.size()));
    if (!problem.isEmpty()) Asker::warning(problem);
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Search1Click();
            return true;
        }
    } else if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::LeftButton) {
            guarded([&] { Memo1DblClick(m->position().toPoint()); });
            return true;
        }
    }
    return HideOnClose<QMainWindow>::eventFilter(watched, event);
}
