#pragma once
// Every message box and input box of the program goes through here, so that tests
// can answer them directly instead of hunting for modal widgets.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;
class QWidget;

namespace Asker {

enum class Kind { Error, Warning, Message, Question, Input, Font, Color, OpenFile, SaveFile, Confirm, Print, PrinterSetup,
                  SaveChanges, Choice };

// The three answers of the question about unsaved changes.
enum class SaveChoice { Save, Discard, Cancel };

struct Request {
    Kind kind;
    QString caption;
    QString text;
    QString proposal = {}; // input boxes: the proposed text; file dialogs: the filter
    QFont font = {};       // font dialog: the preset
    QColor color = {};     // colour dialog: the preset
};

struct Answer {
    bool accepted = true; // OK / Yes
    QString text;         // input boxes: the text typed; file dialogs: the file chosen;
                          // print dialog: when not empty, print into this PDF file
    QFont font;
    QColor color;
    SaveChoice choice = SaveChoice::Save; // the unsaved-changes question, when accepted
    int button = 0;       // a choice: the index of the button pressed
};

// Tests install a hook that answers instead of a real box; nullptr restores the boxes.
using Hook = std::function<Answer(const Request &)>;
void setHook(Hook hook);

// The standard error box for an error that a handler did not catch.
void error(const QString &text);
// A warning with one OK button, caption "Warning".
void warning(const QString &text);
// A box without icon and with one OK button.
void message(const QString &caption, const QString &text);
// A box without icon with Yes and No; true for Yes.
bool question(const QString &caption, const QString &text);
// The compile question: a "Warning" box with Yes and No and, when offered, "Yes to all"
// (a hook chooses it by answering with the text kYesToAll).
enum class ComplaintAnswer { No, Yes, YesToAll };
inline const char *const kYesToAll = "Yes to all";
ComplaintAnswer complaintQuestion(const QString &text, bool offerYesToAll);
// An input box: the text typed on OK, the proposal on Cancel.
QString inputBox(const QString &caption, const QString &prompt, const QString &proposal);
// The font and colour dialogs, preset with the current value; false when cancelled.
bool chooseFont(QFont *font);
bool chooseColor(QColor *color);
// The file dialogs; an empty name when cancelled. Overwrite is never confirmed.
QString openFileName(const QString &filter = QString());
QString saveFileName(const QString &filter = QString());
// The question about unsaved changes, with the warning icon and Save, Discard and Cancel
// (Save the default, Esc cancels). A hook's answer that is not accepted is Cancel.
SaveChoice saveChanges(const QString &caption, const QString &text);
// A question with buttons of its own (the first the default, `escape` the one Esc
// presses); the index of the button pressed. The hook's text holds the captions after
// the question, one a line, after a line "--".
int choose(const QString &caption, const QString &text, const QStringList &buttons, int escape);
// A confirmation with the question icon, caption "Confirm", Yes and No; true for Yes.
bool confirm(const QString &text);
// The print dialog and the printer setup dialog on the given printer; false when cancelled.
bool printDialog(QPrinter *printer);
bool printerSetup(QPrinter *printer);

}
