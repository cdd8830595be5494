#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

// The XML answers of the service (upload, status, error report): the root's attributes and the
// errorMessage of its children. ok is false when the body is no XML document.
struct AnafAnswer
{
    bool ok = false;
    QString root;
    QHash<QString, QString> attributes;
    QStringList errors;

    static AnafAnswer parse(const QByteArray &body);
    // The service's own words from an error answer (XML errors or JSON "eroare"/"message"), or
    // a description of what came back.
    static QString errorText(long status, const QByteArray &body);
};

// True for a non-empty text of digits only (upload indexes, download ids).
bool isIndex(const QString &value);
