#pragma once

#include "FMaster.h"

// The elements of a dictionary of documents, over TFBODictionar.
class TFFElemDictionar : public TFFMaster
{
    Q_OBJECT
public:
    explicit TFFElemDictionar(QObject *owner = nullptr, QWidget *parent = nullptr);
};
