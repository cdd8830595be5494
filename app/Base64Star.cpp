/*
 * Turns star-filled Base64 into bytes, checking fill and length before Qt decodes strictly.
 */
#include "Base64Star.h"

#include "QirException.h"

QByteArray DecodeBase64Star(const QByteArray &text)
{
    QByteArray b64 = text.trimmed();
    // The fill may only close the last group.
    const qsizetype fill = b64.size() - QByteArray(b64).replace('*', "").size();
    // QQ** passes, with two closing stars and four characters, and decodes to A; Q*Q* fails
    // because its stars are not together at the end.
    if (fill > 2 || (fill > 0 && !b64.endsWith(QByteArray(fill, '*'))) || b64.size() % 4 != 0)
        RaiseError(QStringLiteral("Textul codificat al conexiunii nu este Base64 valid."));
    b64.replace('*', '=');
    auto r = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        RaiseError(QStringLiteral("Textul codificat al conexiunii nu este Base64 valid."));
    return r.decoded;
}
