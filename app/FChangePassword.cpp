#include "FChangePassword.h"

#include "BODictionary.h"
#include "ErrorHandler.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFFChangePassword::TFFChangePassword(TFBODictionary &dictionary, QWidget *parent)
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
    edtUser = new QLineEdit(dictionary.loginName(), this);
    edtUser->setObjectName(QStringLiteral("edtUser"));
    edtUser->setReadOnly(true);
    edtOldPassword = masked("edtOldPassword");
    edtNewPassword = masked("edtNewPassword");
    edtConfirmPassword = masked("edtConfirmPassword");
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("User name"), edtUser);
    form->addRow(QStringLiteral("OLD Password"), edtOldPassword);
    form->addRow(QStringLiteral("NEW Password"), edtNewPassword);
    form->addRow(QStringLiteral("Confirm Password"), edtConfirmPassword);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { RunHandled([this] { OKClick(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFFChangePassword::OKClick()
{
    m_dictionary.ChangePassword(edtUser->text(), edtOldPassword->text(), edtNewPassword->text(),
                                edtConfirmPassword->text());
    accept();
}
