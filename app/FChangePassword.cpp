/*
 * One dialog serves two cases, told apart by whether m_dictionary is set. With a dictionary, OK
 * hands the four texts to its ChangePassword; without one, the dialog only collects a new password
 * and its confirmation, which askNewPassword copies out. The two typed texts are not compared here
 * in either case.
 */
#include "FChangePassword.h"

#include "BODictionary.h"
#include "ErrorHandler.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFFChangePassword::TFFChangePassword(TFBODictionary &dictionary, QWidget *parent)
    : TFFChangePassword(&dictionary, dictionary.loginName(), parent)
{
}

TFFChangePassword::TFFChangePassword(TFBODictionary *dictionary, const QString &user, QWidget *parent)
    : QDialog(parent), m_dictionary(dictionary)
{
    setObjectName(QStringLiteral("FFChangePassword"));
    setWindowTitle(QStringLiteral("Change Password"));
    auto masked = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edtUser = new QLineEdit(user, this);
    edtUser->setObjectName(QStringLiteral("edtUser"));
    edtUser->setReadOnly(true);
    edtOldPassword = masked("edtOldPassword");
    edtNewPassword = masked("edtNewPassword");
    edtConfirmPassword = masked("edtConfirmPassword");
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("User name"), edtUser);
    // Outside the form layout the field is still a child of the dialog and would be drawn over its
    // top left corner, so it is hidden.
    if (m_dictionary)
        form->addRow(QStringLiteral("OLD Password"), edtOldPassword);
    else
        edtOldPassword->hide();
    form->addRow(QStringLiteral("NEW Password"), edtNewPassword);
    form->addRow(QStringLiteral("Confirm Password"), edtConfirmPassword);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    if (!m_dictionary)
        layout->addWidget(new QLabel(QStringLiteral("Alegeti o parola noua pentru a continua."), this));
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The window keeps the size its layout asks for, which differs between the two cases, and
    // cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { RunHandled([this] { OKClick(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// accept comes last: an exception from ChangePassword leaves before it, so the window keeps its
// typed texts.
void TFFChangePassword::OKClick()
{
    if (m_dictionary)
        m_dictionary->ChangePassword(edtUser->text(), edtOldPassword->text(), edtNewPassword->text(),
                                     edtConfirmPassword->text());
    accept();
}

bool TFFChangePassword::askNewPassword(const QString &user, QString &newPassword, QString &confirmPassword,
                                       QWidget *parent)
{
    TFFChangePassword dlg(nullptr, user, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The fields can be read after exec because closing only hides the dialog, which lives until
    // this function returns. On Cancel the caller's strings stay untouched.
    newPassword = dlg.edtNewPassword->text();
    confirmPassword = dlg.edtConfirmPassword->text();
    return true;
}
