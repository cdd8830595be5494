#pragma once

#include <QString>

// What the login needs from the login window; tests answer it from a script.
class LoginPrompt
{
public:
    virtual ~LoginPrompt() = default;
    // Shows the window modally; false when the user gave up. The user name stays between calls.
    virtual bool ask(QString &user, QString &password) = 0;
    virtual void clearPassword() = 0;
    // Asks for the new password of a user who must change it before going on; false when the
    // user gave up.
    virtual bool askNewPassword(const QString &user, QString &newPassword, QString &confirmPassword) = 0;
};
