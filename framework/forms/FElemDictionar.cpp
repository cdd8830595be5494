/*
 * Gives an otherwise inherited list form its name, title, size and business object class.
 */
#include "FElemDictionar.h"

TFFElemDictionar::TFFElemDictionar(QObject *owner, QWidget *parent) : TFFMaster(owner, parent)
{
    setObjectName(QStringLiteral("FFElemDictionar"));
    setWindowTitle(QStringLiteral("Elemente dictionar"));
    BOControl.BOClass = QStringLiteral("TFBODictionar");
    resize(560, 420);
}
