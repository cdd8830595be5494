#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

// The XML answers of the service (upload, status, error report): the root's attributes and the
// errorMessage of its children. ok is false when the body is no XML document.
struct AnafAnswer
{
    bool ok = false;
    bool refused = false;   // a DOCTYPE: not read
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

// A document from outside that declares a DOCTYPE (and so may declare entities, external or
// expanding) is refused before any parser reads it.
bool hasDoctype(const QByteArray &xml);
extern const char *const DoctypeRefused;
// The service's answer to too many calls: HTTP 204, without a body.
extern const char *const LimitReached;

// The media type of a Content-Type header, without its parameters, in lower case: an answer's
// kind is told by it, never by a part of the header's text.
QByteArray mediaType(const QByteArray &contentType);
bool isZipType(const QByteArray &contentType);
