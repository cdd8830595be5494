#pragma once

#include <QByteArray>
#include <QVariant>

// The kinds of values a field holds, as the client dataset and the grids see them.
enum class FieldType { Unknown, Boolean, Integer, LargeInt, Decimal, Float, Date, DateTime, Time, Text, Blob };

namespace ValueConversion {

FieldType fieldType(unsigned int typeOid);
// A value as the server sends it in text form (never null here) into the variant of its type.
QVariant fromText(FieldType type, const char *text, int length);
// A parameter value into the server's text form (nulls are the caller's to tell apart).
QByteArray toText(const QVariant &value);
QMetaType metaType(FieldType type);

} // namespace ValueConversion
