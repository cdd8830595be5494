/*
 * Implements the login prompt as a frameless dialog that collects a name and a password without
 * checking either. ask runs one modal round and copies both fields out; the caller decides whether
 * to go round again. The fields keep their text between rounds until clearPassword empties the
 * password.
 */
#include "LoginForm.h"

#include "FChangePassword.h"

#include "ProgramVersion.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

TFLoginForm::TFLoginForm(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FLoginForm"));
    setWindowTitle(QStringLiteral("Login"));
    setStyleSheet(QStringLiteral("TFLoginForm { border: 1px solid #555; }"));
    User = new QLineEdit(this);
    User->setObjectName(QStringLiteral("User"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    lbVersion = new QLabel(ProgramVersion::caption(), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Nume de utilizator:"), User);
    form->addRow(QStringLiteral("Parola:"), Password);
    auto *login = new QPushButton(QStringLiteral("Login"), this);
    login->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Renunta"), this);   // Esc rejects a dialog
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbVersion);
    buttons->addStretch();
    buttons->addWidget(login);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(login, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Ctrl+Alt+P fills in only the name; the password still has to be typed.
    auto *admin = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), this);
    connect(admin, &QShortcut::activated, this, [this] { User->setText(QStringLiteral("administrator")); });
    resize(360, 140);
}

// The first round starts in the name field; once a name is there, later rounds start in the
// password field.
bool TFLoginForm::ask(QString &user, QString &password)
{
    // Worked out at each call, so the window is centred again for every attempt.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    (User->text().isEmpty() ? User : Password)->setFocus();
    const bool ok = exec() == QDialog::Accepted;
    // Both texts are copied after a cancel too, so the caller must test the result before using
    // them.
    user = User->text();
    password = Password->text();
    return ok;
}

void TFLoginForm::clearPassword() { Password->clear(); }

bool TFLoginForm::askNewPassword(const QString &user, QString &newPassword, QString &confirmPassword)
{
    // The login window is the parent, so the password dialog opens on top of it.
    return TFFChangePassword::askNewPassword(user, newPassword, confirmPassword, this);
}
