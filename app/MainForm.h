#pragma once

#include <QMainWindow>

class QMdiArea;

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    void setConnectionText(const QString &text);

private:
    QMdiArea *m_mdi = nullptr;
};
