#pragma once

#include <QDialog>

class QLineEdit;
class TFBODictionary;

// Changes the logged-in user's password; the checks and the update are the session module's.
// At a login that must change the password the same window only asks for the new one.
class TFFChangePassword : public QDialog
{
    Q_OBJECT
public:
    TFFChangePassword(TFBODictionary &dictionary, QWidget *parent = nullptr);
    // The new password and its confirmation typed for user; false on Cancel.
    static bool askNewPassword(const QString &user, QString &newPassword, QString &confirmPassword,
                               QWidget *parent = nullptr);

    QLineEdit *edtUser = nullptr;
    QLineEdit *edtOldPassword = nullptr;
    QLineEdit *edtNewPassword = nullptr;
    QLineEdit *edtConfirmPassword = nullptr;

    void OKClick();   // errors stay with the caller; the window stays open then

private:
    TFFChangePassword(TFBODictionary *dictionary, const QString &user, QWidget *parent);
    TFBODictionary *m_dictionary;   // none while only asking
};
