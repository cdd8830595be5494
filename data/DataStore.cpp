/*
 * Stores a dataset's records as typed columns and keeps edits apart from them until they are
 * merged. A column holds a null bitmap plus compact values, with m_big taking what does not fit.
 * Edited rows live in current, record states in status and changed records in changeLog, while
 * order lists the records in sequence. newRecord is followed by post or cancelInsert; later merge
 * makes edits the originals, or cancelAll drops them. Removed records are only marked, so record
 * numbers stay valid as column indexes.
 */
#include "DataStore.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <charconv>

namespace {
constexpr int ChunkBits = 22;                 // 4 MB of text per chunk
constexpr qint64 ChunkSize = qint64(1) << ChunkBits;
constexpr quint64 BigText = 0xFFFF;           // length marker: the text is in `big`
constexpr qint64 MsPerDay = 86400000;
} // namespace

void TColumnData::reserve(quint32 rows)
{
    // One 64-bit word covers 64 rows, rounded up: 65 rows need (65 + 63) / 64 = 2 words.
    m_nulls.reserve((rows + 63) / 64);
    switch (m_type) {
    case FieldType::Boolean: case FieldType::Integer: case FieldType::Date: case FieldType::Time:
        m_i32.reserve(rows); break;
    case FieldType::LargeInt: case FieldType::DateTime: m_i64.reserve(rows); break;
    case FieldType::Decimal: m_i64.reserve(rows); m_scale.reserve(rows); break;
    case FieldType::Float: m_f64.reserve(rows); break;
    // Blobs have no slot per row; their values are only in m_big.
    case FieldType::Blob: break;
    default: m_text.reserve(rows); break;
    }
}

void TColumnData::grow()
{
    // A new bitmap word is due at rows 0, 64, 128 and so on, which is why this runs before m_count
    // goes up. The vectors extended below must be the ones putValue and get use for the same type,
    // or row indexes go out of range.
    if ((m_count & 63) == 0)
        m_nulls.push_back(0);
    switch (m_type) {
    case FieldType::Boolean: case FieldType::Integer: case FieldType::Date: case FieldType::Time:
        m_i32.push_back(0); break;
    case FieldType::LargeInt: case FieldType::DateTime: m_i64.push_back(0); break;
    case FieldType::Decimal: m_i64.push_back(0); m_scale.push_back(0); break;
    case FieldType::Float: m_f64.push_back(0); break;
    case FieldType::Blob: break;
    default: m_text.push_back(0); break;
    }
    ++m_count;
}

void TColumnData::setNull(quint32 row, bool null)
{
    // Row 70, for example, is bit 6 of word 1.
    const quint64 bit = quint64(1) << (row & 63);
    if (null)
        m_nulls[row >> 6] |= bit;
    else
        m_nulls[row >> 6] &= ~bit;
}

void TColumnData::appendNull()
{
    grow();
    setNull(m_count - 1, true);
}

void TColumnData::append(const QVariant &v)
{
    grow();
    set(m_count - 1, v);
}

void TColumnData::appendText(const char *p, int len)
{
    grow();
    putText(m_count - 1, p, len);
}

namespace {
// Reads exactly n characters and gives -1 at the first that is no digit. Overflow is not checked,
// so it suits only short groups such as the two and four digits used here.
int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// "2024-01-31" as a Julian day, or -1 for any other form.
qint64 julianDay(const char *p, int len)
{
    // The length test comes first so that the fixed positions can be read; characters after the
    // tenth are ignored.
    if (len < 10 || p[4] != '-' || p[7] != '-')
        return -1;
    const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return -1;
    const QDate date(y, m, d);
    // The calendar check catches well-formed but impossible dates: "2024-02-30" gives -1.
    return date.isValid() ? date.toJulianDay() : -1;
}
} // namespace

// Parsed straight from the server's text: no variant on the way for the common types.
void TColumnData::appendRaw(const char *p, int len)
{
    // The row exists before parsing starts. A case that succeeds fills it and returns; one that
    // fails breaks out to the general conversion at the end, which fills the same row through set.
    grow();
    const quint32 row = m_count - 1;
    switch (m_type) {
    case FieldType::Integer: {
        int v = 0;
        // Out-of-range numbers and text with a leading space or plus sign fail here and go to the
        // general conversion.
        if (std::from_chars(p, p + len, v).ec == std::errc()) {
            setNull(row, false);
            m_i32[row] = v;
            return;
        }
        break;
    }
    case FieldType::LargeInt: {
        qint64 v = 0;
        if (std::from_chars(p, p + len, v).ec == std::errc()) {
            setNull(row, false);
            m_i64[row] = v;
            return;
        }
        break;
    }
    case FieldType::Decimal: {
        const auto d = Decimal::parse(p, len);
        // The compact form needs a mantissa that fits 64 bits and a scale that fits qint8. Larger
        // decimals go through set, which puts them into m_big.
        if (d && d->mantissa() >= std::numeric_limits<qint64>::min() && d->mantissa() <= std::numeric_limits<qint64>::max()
            && d->scale() < 127) {
            setNull(row, false);
            m_i64[row] = qint64(d->mantissa());
            m_scale[row] = qint8(d->scale());
            return;
        }
        break;
    }
    case FieldType::Date: {
        const qint64 jd = julianDay(p, len);
        if (jd >= 0) {
            setNull(row, false);
            m_i32[row] = qint32(jd);
            return;
        }
        break;
    }
    case FieldType::DateTime: {
        // Only the first ten characters go to the date parser; the time part is checked by its
        // separators at fixed positions.
        const qint64 jd = julianDay(p, std::min(len, 10));
        if (jd >= 0 && len >= 19 && p[10] == ' ' && p[13] == ':' && p[16] == ':') {
            const int h = digits(p + 11, 2), mi = digits(p + 14, 2), sec = digits(p + 17, 2);
            int ms = 0;
            if (len > 20 && p[19] == '.') {
                // The first digit counts hundreds of milliseconds, so ".5" gives 500; digits after
                // the third are dropped, so ".1234567" gives 123.
                int scale = 100;
                for (int i = 20; i < len && i < 23 && p[i] >= '0' && p[i] <= '9'; ++i, scale /= 10)
                    ms += (p[i] - '0') * scale;
            }
            if (h >= 0 && mi >= 0 && sec >= 0) {
                setNull(row, false);
                // Milliseconds since Julian day 0: 01:02:03.5 adds 3723 * 1000 + 500 = 3723500 to
                // the day's start.
                m_i64[row] = jd * MsPerDay + ((h * 60 + mi) * 60 + sec) * 1000 + ms;
                return;
            }
        }
        break;
    }
    case FieldType::Text:
    case FieldType::Unknown:
        // An empty text is stored as a value of length 0, not as null; nulls come in through
        // appendNull.
        putText(row, p, len);
        return;
    default:
        break;
    }
    set(row, ValueConversion::fromText(m_type, p, len));
}

void TColumnData::putText(quint32 row, const char *p, int len)
{
    setNull(row, false);
    // The length field has 16 bits and 0xFFFF is its marker, so 65534 bytes is the longest text a
    // chunk takes. ChunkSize / 4 is 1048576, so with these constants the first test decides.
    if (len >= qint64(BigText) || len > ChunkSize / 4) {
        m_big.insert(row, QVariant(QString::fromUtf8(p, len)));
        m_text[row] = BigText;
        return;
    }
    // The row may have held a long text before; its entry would otherwise stay behind unused.
    m_big.remove(row);
    // A text that does not fit the rest of the chunk starts a new one, so it is never split and
    // get can read it as one piece.
    if (m_chunks.empty() || m_chunks.back().size() + len > ChunkSize) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(ChunkSize);
    }
    QByteArray &chunk = m_chunks.back();
    // The reference packs the length into the low 16 bits, the position in the chunk into the next
    // 22 and the chunk number above them. In chunk 2 at position 100 the offset is 2 * 4194304 +
    // 100 = 8388708. Overwriting a row appends again; the old bytes stay in their chunk.
    const quint64 offset = (quint64(m_chunks.size() - 1) << ChunkBits) | quint64(chunk.size());
    chunk.append(p, len);
    m_text[row] = (offset << 16) | quint64(len);
}

void TColumnData::set(quint32 row, const QVariant &v)
{
    // An empty date editor gives an invalid date: that is no date, not day "minus infinity".
    const QMetaType t = v.metaType();
    const bool invalidDate = (t == QMetaType::fromType<QDate>() && !v.toDate().isValid())
                          || (t == QMetaType::fromType<QDateTime>() && !v.toDateTime().isValid())
                          || (t == QMetaType::fromType<QTime>() && !v.toTime().isValid());
    if (!v.isValid() || v.isNull() || invalidDate) {
        // Only the null bit changes and the row's slot keeps its former content, so readers must
        // test the bit first, as get does.
        setNull(row, true);
        m_big.remove(row);
        return;
    }
    putValue(row, v);
}

void TColumnData::putValue(quint32 row, const QVariant &v)
{
    setNull(row, false);
    switch (m_type) {
    case FieldType::Boolean: m_i32[row] = v.toBool() ? 1 : 0; break;
    case FieldType::Integer: m_i32[row] = v.toInt(); break;
    case FieldType::Date: m_i32[row] = qint32(v.toDate().toJulianDay()); break;
    case FieldType::Time: m_i32[row] = v.toTime().msecsSinceStartOfDay(); break;
    case FieldType::LargeInt: m_i64[row] = v.toLongLong(); break;
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        // Date and clock time are stored as they read, without their time zone; get builds a local
        // time from them.
        m_i64[row] = dt.date().toJulianDay() * MsPerDay + dt.time().msecsSinceStartOfDay();
        break;
    }
    case FieldType::Decimal: {
        if (v.metaType() != QMetaType::fromType<Decimal>()) { // NaN kept as text
            // Scale -1 sends get to m_big, which returns the variant with the type it came in.
            m_big.insert(row, v);
            m_scale[row] = -1;
            break;
        }
        const Decimal d = v.value<Decimal>();
        const Int128 m = d.mantissa();
        if (m >= std::numeric_limits<qint64>::min() && m <= std::numeric_limits<qint64>::max() && d.scale() < 127) {
            m_i64[row] = qint64(m);
            m_scale[row] = qint8(d.scale());
            // Drops what an earlier, larger value of this row left in m_big.
            m_big.remove(row);
        } else {
            m_big.insert(row, v);
            m_scale[row] = -1;
        }
        break;
    }
    case FieldType::Float: m_f64[row] = v.toDouble(); break;
    case FieldType::Blob: m_big.insert(row, v); break;
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        putText(row, utf8.constData(), int(utf8.size()));
        break;
    }
    }
}

QVariant TColumnData::get(quint32 row) const
{
    // A null still carries the column's type, so callers get a typed null variant.
    if (isNull(row))
        return QVariant(ValueConversion::metaType(m_type));
    switch (m_type) {
    case FieldType::Boolean: return QVariant(m_i32[row] != 0);
    case FieldType::Integer: return QVariant(int(m_i32[row]));
    case FieldType::Date: return QVariant(QDate::fromJulianDay(m_i32[row]));
    case FieldType::Time: return QVariant(QTime::fromMSecsSinceStartOfDay(m_i32[row]));
    case FieldType::LargeInt: return QVariant(qlonglong(m_i64[row]));
    case FieldType::DateTime: {
        const qint64 v = m_i64[row];
        return QVariant(QDateTime(QDate::fromJulianDay(v / MsPerDay), QTime::fromMSecsSinceStartOfDay(int(v % MsPerDay))));
    }
    case FieldType::Decimal:
        if (m_scale[row] < 0)
            return m_big.value(row);
        return QVariant::fromValue(Decimal::fromMantissa(m_i64[row], m_scale[row]));
    case FieldType::Float: return QVariant(m_f64[row]);
    case FieldType::Blob: return m_big.value(row);
    default: {
        // Undoes the packing of putText: length first, then chunk number and position from the
        // remaining bits.
        const quint64 ref = m_text[row];
        const quint64 len = ref & 0xFFFF;
        if (len == BigText)
            return m_big.value(row);
        const quint64 offset = ref >> 16;
        const QByteArray &chunk = m_chunks[offset >> ChunkBits];
        return QVariant(QString::fromUtf8(chunk.constData() + (offset & (ChunkSize - 1)), qsizetype(len)));
    }
    }
}

// Members are initialised in declaration order, so version has to be declared before structure.
TDataStore::TDataStore() : version(nextVersion()), structure(version) {}

quint64 TDataStore::nextVersion()
{
    // One counter serves all stores, so a number given to one store is not given to another; being
    // atomic, it allows calls from several threads.
    static std::atomic<quint64> counter{1};
    return counter++;
}

quint32 TDataStore::newRecord()
{
    const quint32 rec = recordCount();
    // Each column gets a null slot so that the record number is valid in all of them. The record
    // enters neither order nor changeLog here; post logs it.
    for (TColumn &c : cols)
        c.appendNull();
    status.push_back(Pending);
    current.insert(rec, QList<QVariant>(qsizetype(cols.size())));
    return rec;
}

void TDataStore::post(quint32 rec, const QList<QVariant> &values)
{
    // The columns keep the original values, which a later cancel or comparison needs. The list
    // must have one value per column, because merge reads it by column index.
    current.insert(rec, values);
    switch (status[rec]) {
    case Unmodified:
        status[rec] = Modified;
        changeLog.push_back(rec);
        break;
    case Pending:
        status[rec] = Inserted;
        changeLog.push_back(rec);
        break;
    // Modified and Inserted records are already in the log, and a second entry would have them
    // processed twice.
    default:
        break;
    }
    touch();
}

void TDataStore::remove(quint32 rec)
{
    // Has to come before the erase: cancelAll goes back to savedOrder, where the deleted record
    // must still have its place.
    keepOrder();
    auto it = std::find(order.begin(), order.end(), rec);
    if (it != order.end())
        order.erase(it);
    switch (status[rec]) {
    case Unmodified:
        status[rec] = Deleted;
        changeLog.push_back(rec);
        break;
    // Already logged by post, so only the state changes; the original values remain in the columns
    // for the delete.
    case Modified:
        status[rec] = Deleted;
        break;
    // An insert that was never merged and its removal cancel out, so nothing is left to apply.
    case Inserted: {
        status[rec] = Dead;
        auto l = std::find(changeLog.begin(), changeLog.end(), rec);
        if (l != changeLog.end())
            changeLog.erase(l);
        break;
    }
    default:
        status[rec] = Dead;
        break;
    }
    current.remove(rec);
    touchStructure();
}

// Meant for a record that is still Pending: post has not logged it, so changeLog needs no change.
void TDataStore::cancelInsert(quint32 rec)
{
    auto it = std::find(order.begin(), order.end(), rec);
    if (it != order.end())
        order.erase(it);
    status[rec] = Dead;
    current.remove(rec);
    touchStructure();
}

void TDataStore::merge(const QSet<quint32> &keep)
{
    std::vector<quint32> kept;
    for (quint32 rec : changeLog) {
        // Kept records retain state, values and log order: with 3, 5, 8 logged and 5 in keep, the
        // log ends as 5.
        if (keep.contains(rec)) {
            kept.push_back(rec);
            continue;
        }
        switch (status[rec]) {
        case Modified:
        case Inserted: {
            // This refers into current, so the values must reach the columns before the row is
            // removed below.
            const QList<QVariant> &vals = current[rec];
            for (size_t c = 0; c < cols.size(); ++c)
                cols[c].set(rec, vals[qsizetype(c)]);
            current.remove(rec);
            status[rec] = Unmodified;
            break;
        }
        case Deleted:
            status[rec] = Dead;
            break;
        default:
            break;
        }
    }
    changeLog = std::move(kept);
    // While kept changes remain, cancelAll may still need the saved order.
    if (changeLog.empty())
        savedOrder.reset();
    touch();
}

void TDataStore::cancelAll()
{
    for (quint32 rec : changeLog) {
        switch (status[rec]) {
        case Modified:
        // Edits never touched the columns, so dropping the row in current is enough to bring the
        // original values back.
        case Deleted:
            status[rec] = Unmodified;
            current.remove(rec);
            break;
        case Inserted:
            status[rec] = Dead;
            current.remove(rec);
            break;
        default:
            break;
        }
    }
    changeLog.clear();
    // Brings deleted records back to their places; without a saved order the present one stays.
    if (savedOrder) {
        order = std::move(*savedOrder);
        savedOrder.reset();
    }
    touchStructure();
}
