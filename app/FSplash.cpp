/*
 * Builds a small fixed-size window with the program's name and a loading text; showNow centres it
 * and forces it onto the screen.
 */
#include "FSplash.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TFFSplash::TFFSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FFSplash"));
    auto *layout = new QVBoxLayout(this);
    auto *product = new QLabel(QStringLiteral("Declaratii"), this);
    QFont f = product->font();
    f.setPointSize(20);
    f.setBold(true);
    product->setFont(f);
    product->setAlignment(Qt::AlignCenter);
    auto *loading = new QLabel(QStringLiteral("Loading..........."), this);
    loading->setAlignment(Qt::AlignCenter);
    layout->addWidget(product);
    layout->addWidget(loading);
    setFixedSize(360, 160);
    setStyleSheet(QStringLiteral("TFFSplash { border: 1px solid #555; background: white; }"));
}

void TFFSplash::showNow()
{
    // Subtracting the window's own centre gives its top left corner: for 360 by 160 that centre is
    // (179, 79), so a screen centre of (959, 539) puts the corner at (780, 460).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    repaint();
    QApplication::processEvents();
}
