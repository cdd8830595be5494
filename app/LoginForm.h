/*
 * Declares the dialog behind the LoginPrompt interface, so login code can work through the
 * interface alone.
 */
#pragma once

#include "LoginPrompt.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// The login window, created once and reused for every attempt.
class TFLoginForm : public QDialog, public LoginPrompt
{
    Q_OBJECT
public:
    explicit TFLoginForm(QWidget *parent = nullptr);

    bool ask(QString &user, QString &password) override;
    void clearPassword() override;
    bool askNewPassword(const QString &user, QString &newPassword, QString &confirmPassword) override;

    // The constructor creates these with the dialog as parent, which deletes them.
    QLineEdit *User = nullptr;
    QLineEdit *Password = nullptr;
    QLabel *lbVersion = nullptr;
};
