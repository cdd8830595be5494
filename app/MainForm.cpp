#include "MainForm.h"

#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Declaratii  -  %1.%2.%3 build %4")
                       .arg(DECLARATII_VERSION_MAJOR).arg(DECLARATII_VERSION_MINOR)
                       .arg(DECLARATII_VERSION_PATCH).arg(DECLARATII_VERSION_TWEAK));
    m_mdi = new QMdiArea(this);
    setCentralWidget(m_mdi);
}

void TMainForm::setConnectionText(const QString &text)
{
    statusBar()->showMessage(text);
}
