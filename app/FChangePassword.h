#pragma once

#include <QDialog>

class QLineEdit;
class TFBODictionary;

// Changes the logged-in user's password; the checks and the update are the session module's.
class TFFChangePassword : public QDialog
{
    Q_OBJECT
public:
    TFFChangePassword(TFBODictionary &dictionary, QWidget *parent = nullptr);

    QLineEdit *edtUser = nullptr;
    QLineEdit *edtOldPassword = nullptr;
    QLineEdit *edtNewPassword = nullptr;
    QLineEdit *edtConfirmPassword = nullptr;

    void OKClick();   // errors stay with the caller; the window stays open then

private:
    TFBODictionary &m_dictionary;
};
