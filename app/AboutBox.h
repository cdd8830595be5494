#pragma once

#include <QDialog>

class QLabel;

// Product, version and the server process of the session.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    QLabel *lbVersion = nullptr;
    QLabel *lbSPID = nullptr;
};
