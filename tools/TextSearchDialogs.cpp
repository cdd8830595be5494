/*
 * Builds the search, replace and replace-confirmation dialogs of the SQL console and moves their
 * choices to and from a TTextSearchState. The expected order is Load, then a run through Exec,
 * then Store once the dialog was accepted. Accepting puts the current texts at the top of the
 * combo box lists, and Store turns those lists back into the stored histories. The replace dialog
 * extends each of these steps and calls the search dialog's version for the shared part. The
 * confirmation dialog keeps no state: Prepare sets its question and Ask returns the answer as an
 * MrResult code.
 */
#include "TextSearchDialogs.h"

#include "MessageDialog.h"
#include "TextSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// The text is read first because clear() also empties the edit field; selecting index 0 afterwards
// puts the top entry back into it. An empty text leaves the list as it was, so blank searches
// never enter the history.
void moveTextToTop(QComboBox *box)
{
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    const QStringList list = TextSearch::PushToTop(items(box), text);
    box->clear();
    box->addItems(list);
    box->setCurrentIndex(0);
}

QComboBox *historyBox(QWidget *parent, const QString &name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // Pressing Enter in the field must not add an entry by itself; the list changes only through
    // Load and moveTextToTop, which keep it newest first.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(260);
    return box;
}

} // namespace

// Both runners are static, so replacing one affects every dialog in the process that is run
// through it until it is set back.
std::function<int(QDialog &)> TTextSearchDialog::Exec = [](QDialog &d) { return d.exec(); };
std::function<int(TConfirmReplaceDialog &)> TConfirmReplaceDialog::Exec = [](TConfirmReplaceDialog &d) {
    return d.exec();
};

TTextSearchDialog::TTextSearchDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TextSearchDialog"));
    setWindowTitle(QStringLiteral("Search Text"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    cbSearchText = historyBox(this, QStringLiteral("cbSearchText"));
    form->addRow(QStringLiteral("&Search for:"), cbSearchText);
    layout->addLayout(form);
    // An empty form with no margins of its own, placed between the search field and the options.
    // TTextReplaceDialog adds its row here, which keeps the replacement right below the search
    // text.
    m_extra = new QWidget(this);
    m_extra->setLayout(new QFormLayout);
    m_extra->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_extra);

    auto *row = new QHBoxLayout;
    auto *options = new QGroupBox(QStringLiteral("Options"), this);
    auto *opt = new QVBoxLayout(options);
    cbSearchCaseSensitive = new QCheckBox(QStringLiteral("C&ase sensitivity"), options);
    cbSearchWholeWords = new QCheckBox(QStringLiteral("&Whole words only"), options);
    cbSearchFromCursor = new QCheckBox(QStringLiteral("Search from &caret"), options);
    cbSearchSelectedOnly = new QCheckBox(QStringLiteral("&Selected text only"), options);
    cbRegularExpression = new QCheckBox(QStringLiteral("&Regular expression"), options);
    for (QCheckBox *c : {cbSearchCaseSensitive, cbSearchWholeWords, cbSearchFromCursor, cbSearchSelectedOnly,
                         cbRegularExpression})
        opt->addWidget(c);
    cbSearchCaseSensitive->setObjectName(QStringLiteral("cbSearchCaseSensitive"));
    cbSearchWholeWords->setObjectName(QStringLiteral("cbSearchWholeWords"));
    cbSearchFromCursor->setObjectName(QStringLiteral("cbSearchFromCursor"));
    cbSearchSelectedOnly->setObjectName(QStringLiteral("cbSearchSelectedOnly"));
    cbRegularExpression->setObjectName(QStringLiteral("cbRegularExpression"));
    rgSearchDirection = new QGroupBox(QStringLiteral("Direction"), this);
    rgSearchDirection->setObjectName(QStringLiteral("rgSearchDirection"));
    auto *dir = new QVBoxLayout(rgSearchDirection);
    rbForward = new QRadioButton(QStringLiteral("&Forward"), rgSearchDirection);
    rbBackward = new QRadioButton(QStringLiteral("&Backward"), rgSearchDirection);
    // One direction is chosen from the start, so the pair has a valid answer even before Load.
    rbForward->setChecked(true);
    dir->addWidget(rbForward);
    dir->addWidget(rbBackward);
    dir->addStretch();
    row->addWidget(options);
    row->addWidget(rgSearchDirection);
    layout->addLayout(row);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept() is virtual, so OK reaches the most derived override and the histories are updated
    // there; Cancel goes straight to reject() and leaves the lists alone.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TTextSearchDialog::Load(const TTextSearchState &s)
{
    (s.backwards ? rbBackward : rbForward)->setChecked(true);
    cbSearchCaseSensitive->setChecked(s.caseSensitive);
    cbSearchFromCursor->setChecked(s.fromCaret);
    cbSearchSelectedOnly->setChecked(s.selectedOnly);
    cbSearchWholeWords->setChecked(s.wholeWords);
    cbRegularExpression->setChecked(false);
    // Adding items to an empty combo box selects the first one, so the text has to be set last.
    // With an empty searchText the field then ends up blank instead of showing the newest history
    // entry.
    cbSearchText->clear();
    cbSearchText->addItems(TextSearch::SplitHistory(s.searchHistory));
    cbSearchText->setCurrentText(s.searchText);
}

// The history is taken from the list, not from the edit field, so a newly typed text is included
// only after accept() has moved it there. With ten entries and one new text the list holds eleven,
// and JoinHistory drops the last.
void TTextSearchDialog::Store(TTextSearchState &s) const
{
    s.selectedOnly = cbSearchSelectedOnly->isChecked();
    s.backwards = rbBackward->isChecked();
    s.caseSensitive = cbSearchCaseSensitive->isChecked();
    s.fromCaret = cbSearchFromCursor->isChecked();
    s.wholeWords = cbSearchWholeWords->isChecked();
    s.regularExpression = cbRegularExpression->isChecked();
    s.searchText = cbSearchText->currentText();
    s.searchHistory = TextSearch::JoinHistory(items(cbSearchText));
}

void TTextSearchDialog::accept()
{
    moveTextToTop(cbSearchText);
    QDialog::accept();
}

TTextReplaceDialog::TTextReplaceDialog(QWidget *parent) : TTextSearchDialog(parent)
{
    setObjectName(QStringLiteral("TextReplaceDialog"));
    setWindowTitle(QStringLiteral("Replace text"));
    cbReplaceText = historyBox(m_extra, QStringLiteral("cbReplaceText"));
    // The cast relies on the base constructor having given m_extra a QFormLayout; a different
    // layout there would break it.
    static_cast<QFormLayout *>(m_extra->layout())->addRow(QStringLiteral("&Replace with:"), cbReplaceText);
}

void TTextReplaceDialog::Load(const TTextSearchState &s)
{
    TTextSearchDialog::Load(s);
    cbReplaceText->clear();
    cbReplaceText->addItems(TextSearch::SplitHistory(s.replaceHistory));
    cbReplaceText->setCurrentText(s.replaceText);
}

void TTextReplaceDialog::Store(TTextSearchState &s) const
{
    TTextSearchDialog::Store(s);
    s.replaceText = cbReplaceText->currentText();
    s.replaceHistory = TextSearch::JoinHistory(items(cbReplaceText));
}

// The replacement list is updated before the base call, since that one closes the dialog and
// signals acceptance.
void TTextReplaceDialog::accept()
{
    moveTextToTop(cbReplaceText);
    TTextSearchDialog::accept();
}

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfirmReplaceDialog"));
    setWindowTitle(QStringLiteral("Confirm replace"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    lblConfirmation = new QLabel(this);
    lblConfirmation->setObjectName(QStringLiteral("lblConfirmation"));
    // The found text is arbitrary SQL, so it must be shown literally; with automatic detection,
    // something like <b> in it could be taken for markup.
    lblConfirmation->setTextFormat(Qt::PlainText);
    top->addWidget(icon);
    top->addWidget(lblConfirmation, 1);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    const struct { const char *caption; int result; } answers[] = {
        {"&Yes", MrResult::Yes}, {"&No", MrResult::No}, {"Yes to &all", MrResult::YesToAll}, {"Cancel", MrResult::Cancel}};
    for (const auto &a : answers) {
        auto *b = new QPushButton(QString::fromLatin1(a.caption), this);
        // The code is copied into the lambda because the click comes after the loop and the local
        // array are gone. done() then makes it the result of exec().
        const int result = a.result;
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
}

// Call this before Ask and before placing the dialog: the size depends on the length and line
// count of the found text, and adjustSize() brings it up to date.
void TConfirmReplaceDialog::Prepare(const QString &found)
{
    lblConfirmation->setText(QStringLiteral("Replace this occurence of \"%1\"?").arg(found));
    adjustSize();
}

// Escape or the window's close button ends the dialog with QDialog::Rejected, which is turned into
// MrResult::Cancel here, so callers have a single code for giving up. The four buttons' own codes
// pass through.
int TConfirmReplaceDialog::Ask()
{
    const int r = Exec(*this);
    return r == QDialog::Rejected ? int(MrResult::Cancel) : r;
}
