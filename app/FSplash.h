#pragma once

#include <QWidget>

// Shown while the program starts: borderless, on top, centred.
class TFFSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TFFSplash(QWidget *parent = nullptr);
    void showNow();   // shows and paints at once, before the event loop runs
};
