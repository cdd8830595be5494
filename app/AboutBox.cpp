/*
 * Lays out a frameless dialog in its constructor as a three-column grid: close button, product
 * name, then two caption and value rows. The version is filled in here, while the SPID label
 * starts empty and is reached through its public pointer.
 */
#include "AboutBox.h"

#include "ProgramVersion.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    // The first selector matches the class name, so renaming the class would lose the black
    // background.
    setStyleSheet(QStringLiteral("TAboutBox { background: black; } QLabel { color: white; }"));
    auto *product = new QLabel(QStringLiteral("Declaratii"), this);
    QFont f = product->font();
    f.setPointSize(16);
    f.setBold(true);
    product->setFont(f);
    lbVersion = new QLabel(ProgramVersion::caption(), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbSPID = new QLabel(this);
    lbSPID->setObjectName(QStringLiteral("lbSPID"));
    auto *close = new QPushButton(QStringLiteral("X"), this);
    close->setFixedWidth(28);
    auto *layout = new QGridLayout(this);
    layout->addWidget(close, 0, 2, Qt::AlignRight);
    layout->addWidget(product, 1, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Version"), this), 2, 0);
    layout->addWidget(lbVersion, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Connection SPID"), this), 3, 0);
    layout->addWidget(lbSPID, 3, 1);
    // Closing goes through accept, so exec() returns Accepted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(320, 150);
}
