#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
struct TTextSearchState;

// "Search Text": what to look for and how.
class TTextSearchDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TTextSearchDialog(QWidget *parent = nullptr);

    QComboBox *cbSearchText;
    QGroupBox *rgSearchDirection;
    QRadioButton *rbForward;
    QRadioButton *rbBackward;
    QCheckBox *cbSearchCaseSensitive;
    QCheckBox *cbSearchWholeWords;
    QCheckBox *cbSearchFromCursor;
    QCheckBox *cbSearchSelectedOnly;
    QCheckBox *cbRegularExpression;

    // Fills the controls from the state; the regular expression always starts unchecked.
    virtual void Load(const TTextSearchState &state);
    // Reads the choices back after OK.
    virtual void Store(TTextSearchState &state) const;

    // How the dialogs are run: modally by default; tests answer them in place.
    static std::function<int(QDialog &)> Exec;
    // OK: the texts move to the top of their histories.
    void accept() override;

protected:
    QWidget *m_extra;        // where a descendant adds its own fields
};

// "Replace text": the search dialog with the replacement and its history.
class TTextReplaceDialog : public TTextSearchDialog
{
    Q_OBJECT
public:
    explicit TTextReplaceDialog(QWidget *parent = nullptr);
    QComboBox *cbReplaceText;
    void Load(const TTextSearchState &state) override;
    void Store(TTextSearchState &state) const override;
    void accept() override;
};

// "Confirm replace": one occurrence at a time; answers MrResult Yes, No, YesToAll or Cancel.
class TConfirmReplaceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TConfirmReplaceDialog(QWidget *parent = nullptr);
    void Prepare(const QString &found);
    QLabel *lblConfirmation;
    int Ask();               // through Exec

    static std::function<int(TConfirmReplaceDialog &)> Exec;
};
