#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

// The window for errors the program did not expect: the message can be hidden and shown, and
// sent to the administrator (the log row is flagged). Closing only hides it.
class TFFEroare : public QDialog
{
    Q_OBJECT
public:
    explicit TFFEroare(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    void ShowMessagePanel(bool shown);
    bool messagePanelShown() const;

    QPushButton *SpeedButton1 = nullptr;   // shows or hides the message
    QPushButton *SpeedButton2 = nullptr;   // "Trimite la administrator"
    QPushButton *BitBtn1 = nullptr;        // OK
    QWidget *Panel2 = nullptr;
    QLabel *Label2 = nullptr;

    static constexpr int ShownHeight = 182;
    static constexpr int HiddenHeight = 97;

signals:
    void send(const QString &message);
};
