/*
 * Runs one statement through libpq and offers its rows through a cursor. open() and exec() share
 * run(), which sends the values as text and then either stores the whole result or, for a
 * forward-only open, streams it row by row. Either way m_res holds what the accessors read: a
 * stream keeps one row there at index 0 while m_row goes on counting. A stream marks the
 * connection busy, and each path that ends it has to clear that mark.
 */
#include "Query.h"

#include "Connection.h"
#include "DbError.h"
#include "QirException.h"

#include <libpq-fe.h>

Query::Query(Connection &connection, const QString &sql) : m_conn(connection) { setSql(sql); }

Query::~Query() { close(); }

void Query::setSql(const QString &sql)
{
    close();
    // Values are carried over by name, since positions may shift. Going from parameters A, B to B,
    // C, the new slot 0 takes old slot 1, while C stays invalid and is sent as null.
    const SqlParams old = m_params;
    const QList<QVariant> oldValues = m_values;
    m_sql = sql;
    m_params = SqlParams::parse(sql);
    m_values = QList<QVariant>(m_params.names.size());
    for (int i = 0; i < m_params.names.size(); ++i) {
        const int j = old.indexOf(m_params.names[i]);
        if (j >= 0)
            m_values[i] = oldValues[j];
    }
}

bool Query::setParamValue(const QString &name, const QVariant &value)
{
    const int i = m_params.indexOf(name);
    if (i < 0)
        return false;
    m_values[i] = value;
    return true;
}

// An invalid answer means either an unknown name or a parameter never given a value; hasParam()
// tells them apart.
QVariant Query::paramValue(const QString &name) const
{
    const int i = m_params.indexOf(name);
    return i < 0 ? QVariant() : m_values[i];
}

void Query::open() { run(true); }

int Query::exec()
{
    run(false);
    const int n = m_rowsAffected;
    close();
    return n;
}

void Query::run(bool wantRows)
{
    // Ends this query's own stream first, which frees the connection, so the busy check below
    // trips only on another query.
    close();
    if (!m_conn.handle())
        throw DbError(DbError::ConnectionFailure, QStringLiteral("08003"), m_sql);
    if (m_conn.isBusy())
        RaiseError(QStringLiteral("Conexiunea este ocupata de o alta interogare care citeste inca randuri."));
    // Comes before the values are turned into text, so parameters that an override sets here are
    // still sent.
    beforeRun();

    // Owns the bytes that ptrs points into, so it must outlive the libpq call.
    QList<QByteArray> texts;
    std::vector<const char *> ptrs;
    texts.reserve(m_values.size());
    for (const QVariant &v : m_values)
        texts << ValueConversion::toText(v);
    for (int i = 0; i < texts.size(); ++i) {
        const bool null = !m_values[i].isValid() || m_values[i].isNull();
        ptrs.push_back(null ? nullptr : texts[i].constData()); // an empty text stays empty, not null
    }

    const QByteArray sql = m_params.sql.toUtf8();
    PGconn *pg = m_conn.handle();
    const bool stream = wantRows && m_forwardOnly;
    if (stream) {
        const int sent = ptrs.empty() ? PQsendQuery(pg, sql.constData())
                                      : PQsendQueryParams(pg, sql.constData(), int(ptrs.size()), nullptr,
                                                          ptrs.data(), nullptr, nullptr, 0);
        if (!sent)
            throw m_conn.lastError(m_sql);
        // libpq accepts this only right after the send and before the first PQgetResult; without
        // it the whole result would be gathered in memory.
        PQsetSingleRowMode(pg);
        m_streaming = true;
        m_conn.markBusy(true);
        m_open = true;
        m_row = 0;
        // The first row is fetched at once so that eof() is right after open(). The flags are set
        // before this because the fetch clears them when no row comes.
        m_eof = !fetchStreamRow();
        return;
    }

    PGresult *res = ptrs.empty() ? PQexec(pg, sql.constData())
                                 : PQexecParams(pg, sql.constData(), int(ptrs.size()), nullptr, ptrs.data(),
                                                nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(res);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
        fail(res);
    // Statements without a row count give an empty text here, which becomes 0.
    m_rowsAffected = QByteArray(PQcmdTuples(res)).toInt();
    m_res = res;
    takeFields(res);
    m_open = true;
    m_row = 0;
    m_eof = PQntuples(res) == 0;
    if (!wantRows) {
        PQclear(m_res);
        m_res = nullptr;
    }
}

// Frees the row held so far, then answers true with the next one in m_res, or false once the
// stream has ended and the connection is free again.
bool Query::fetchStreamRow()
{
    PGconn *pg = m_conn.handle();
    if (m_res) {
        PQclear(m_res);
        m_res = nullptr;
    }
    while (PGresult *res = PQgetResult(pg)) {
        switch (PQresultStatus(res)) {
        case PGRES_SINGLE_TUPLE:
            if (m_fields.isEmpty())
                takeFields(res);
            m_res = res;
            return true;
        // Single-row mode closes a row set with a result of zero rows. The loop still goes on,
        // because libpq takes no new command until PQgetResult has answered null.
        case PGRES_TUPLES_OK:
            if (m_fields.isEmpty())
                takeFields(res);
            PQclear(res);
            break;
        case PGRES_COMMAND_OK:
            m_rowsAffected = QByteArray(PQcmdTuples(res)).toInt();
            PQclear(res);
            break;
        default:
            // Cleared before fail(), which does not return.
            m_streaming = false;
            m_conn.markBusy(false);
            fail(res);
        }
    }
    m_streaming = false;
    m_conn.markBusy(false);
    return false;
}

// Takes ownership of res, which may be null, and leaves by throwing.
void Query::fail(PGresult *res)
{
    PGconn *pg = m_conn.handle();
    if (!res || PQstatus(pg) == CONNECTION_BAD) {
        PQclear(res);
        drain();
        throw m_conn.lastError(m_sql);
    }
    // These pointers belong to res, so the DbError copies their text before PQclear frees it.
    const char *primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char *detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
    DbError e(QString::fromUtf8(primary ? primary : PQresultErrorMessage(res)).trimmed(),
              QString::fromLatin1(state ? state : ""), m_sql, QString::fromUtf8(detail ? detail : ""));
    PQclear(res);
    drain();
    close();
    throw e;
}

void Query::drain()
{
    PGconn *pg = m_conn.handle();
    if (!pg)
        return;
    while (PGresult *r = PQgetResult(pg))
        PQclear(r);
}

// May be called at any time; on a closed query it only resets the cursor again.
void Query::close()
{
    if (m_streaming) {
        // Stop the server sending the rest instead of reading it all.
        if (PGcancel *c = PQgetCancel(m_conn.handle())) {
            char buf[256];
            PQcancel(c, buf, sizeof buf);
            PQfreeCancel(c);
        }
        // The cancel is only a request, so rows already on their way, and the error it causes, are
        // read and dropped here.
        drain();
        m_streaming = false;
        m_conn.markBusy(false);
    }
    if (m_res) {
        PQclear(m_res);
        m_res = nullptr;
    }
    m_open = false;
    m_eof = true;
    m_row = 0;
}

void Query::takeFields(PGresult *res)
{
    m_fields.clear();
    m_fieldIndex.clear();
    const int n = PQnfields(res);
    m_fields.reserve(n);
    for (int i = 0; i < n; ++i) {
        FieldInfo f;
        f.name = QString::fromUtf8(PQfname(res, i));
        f.typeOid = PQftype(res, i);
        f.type = ValueConversion::fieldType(f.typeOid);
        const int mod = PQfmod(res, i);
        // The modifier counts 4 more than the length: 54 means 50 characters. Unbounded fields
        // have -1 and keep size 0.
        if ((f.typeOid == 1043 || f.typeOid == 1042) && mod > 4)
            f.size = mod - 4;
        // Precision sits in the high 16 bits and scale in the low ones, after the same 4: 655366
        // becomes 655362, which is 10 digits with 2 decimals.
        if (f.typeOid == 1700 && mod > 4) {
            f.precision = ((mod - 4) >> 16) & 0xffff;
            f.scale = (mod - 4) & 0xffff;
        }
        // The server names no source table for a computed column.
        f.readOnly = PQftable(res, i) == InvalidOid;
        const QString key = f.name.toLower();
        if (!m_fieldIndex.contains(key)) // the first of equal names wins
            m_fieldIndex.insert(key, i);
        m_fields << f;
    }
}

bool Query::next()
{
    if (m_eof)
        return false;
    if (m_forwardOnly && m_streaming) {
        ++m_row;
        m_eof = !fetchStreamRow();
        return !m_eof;
    }
    if (m_forwardOnly) {
        m_eof = true;
        return false;
    }
    ++m_row;
    // With 3 rows, the third call sets m_row to 3 and eof; further calls return early, so m_row
    // stays there.
    m_eof = m_row >= PQntuples(m_res);
    return !m_eof;
}

void Query::first()
{
    if (m_forwardOnly)
        RaiseError(QStringLiteral("O interogare citita doar inainte nu se poate repozitiona."));
    m_row = 0;
    m_eof = !m_res || PQntuples(m_res) == 0;
}

// A row out of range leaves the cursor where it was; a valid one also brings it back from past the
// end.
bool Query::seek(int row)
{
    if (m_forwardOnly)
        RaiseError(QStringLiteral("O interogare citita doar inainte nu se poate repozitiona."));
    if (!m_res || row < 0 || row >= PQntuples(m_res))
        return false;
    m_row = row;
    m_eof = false;
    return true;
}

int Query::recordCount() const
{
    if (m_forwardOnly)
        return -1;
    return m_res ? PQntuples(m_res) : 0;
}

int Query::fieldIndex(const QString &name) const
{
    auto it = m_fieldIndex.constFind(name.toLower());
    return it == m_fieldIndex.cend() ? -1 : it.value();
}

// Also true past the end and on a closed query, so value() then answers a typed null and never
// asks libpq for a missing row.
bool Query::isNull(int i) const
{
    return m_eof || !m_res || PQgetisnull(m_res, currentRow(), i);
}

QVariant Query::value(int i) const
{
    const FieldInfo &f = m_fields.at(i);
    if (isNull(i))
        return QVariant(ValueConversion::metaType(f.type));
    return ValueConversion::fromText(f.type, PQgetvalue(m_res, currentRow(), i), PQgetlength(m_res, currentRow(), i));
}

QVariant Query::value(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        RaiseError(QStringLiteral("Campul \"%1\" nu exista in rezultatul interogarii.").arg(name));
    return value(i);
}

// A null gives nullptr, while an empty text gives a valid pointer with length 0.
const char *Query::rawData(int i, int *length) const
{
    // Called for every value a writer copies: the row is looked up once.
    const int row = currentRow();
    if (m_eof || !m_res || PQgetisnull(m_res, row, i)) {
        *length = 0;
        return nullptr;
    }
    *length = PQgetlength(m_res, row, i);
    return PQgetvalue(m_res, row, i);
}

QByteArray Query::rawValue(int i) const
{
    if (isNull(i))
        return QByteArray();
    return QByteArray(PQgetvalue(m_res, currentRow(), i), PQgetlength(m_res, currentRow(), i));
}
