/*
 * Shows an error text in a dialog whose message panel can be folded away. Label2 holds the text
 * and is also where the send signal takes it from, so a receiver gets what setMessage stored last.
 * ShowMessagePanel changes the panel, the button's caption and the window height together, and the
 * toggle button goes through it.
 */
#include "FEroare.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// These flags leave a title bar without a close button.
TFFEroare::TFFEroare(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FFEroare"));
    setWindowTitle(QStringLiteral("Eroare netratata"));
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    auto *heading = new QLabel(QStringLiteral("S-a produs o eroare !"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    // Has no caption yet; ShowMessagePanel sets it at the end of the constructor.
    SpeedButton1 = new QPushButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton2 = new QPushButton(QStringLiteral("Trimite la administrator"), this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);

    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(heading, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Label2 = new QLabel(Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Label2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(Panel2, 1);

    connect(SpeedButton1, &QPushButton::clicked, this, [this] { ShowMessagePanel(!messagePanelShown()); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { emit send(Label2->text()); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    setFixedWidth(420);
    // Has to follow the creation of Panel2 and SpeedButton1, which it changes.
    ShowMessagePanel(true);
}

void TFFEroare::setMessage(const QString &message) { Label2->setText(message); }

// Tests the panel's own hidden flag. isVisible would also be false while the dialog itself is not
// on screen, and the answer would then be wrong before exec.
bool TFFEroare::messagePanelShown() const { return !Panel2->isHidden(); }

void TFFEroare::ShowMessagePanel(bool shown)
{
    Panel2->setHidden(!shown);
    SpeedButton1->setText(shown ? QStringLiteral("Ascunde mesaj!") : QStringLiteral("Vezi mesaj!"));
    // The height is fixed at 182 with the panel and 97 without it.
    setFixedHeight(shown ? ShownHeight : HiddenHeight);
}
