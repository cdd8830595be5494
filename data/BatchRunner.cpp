/*
 * Sends typed SQL text to the server as one batch and reads its results in single-row mode, so
 * rows reach the sink in growing blocks while the query still runs. The run loop hands row results
 * to a reader, which packs the cells, and turns command tags, notices and errors into the outcome.
 * A cancel from another thread meets the run only through the cancel handle and its lock. The busy
 * mark brackets the whole batch, and it has to be cleared before the transaction state is asked
 * for, because that question answers false on a busy connection.
 */
#include "BatchRunner.h"

#include "Connection.h"
#include "DbError.h"

#include <QMutexLocker>
#include <libpq-fe.h>

// Cells must arrive row by row, left to right, since a cell's position is known only from its
// index. The top bit of each end offset marks null, so a block's text has to stay under 2 GB.
void BatchRowBlock::append(const char *text, int length, bool null)
{
    if (!null)
        m_data.append(text, length);
    m_ends.append(quint32(m_data.size()) | (null ? NullBit : 0u));
}

// A cell starts where the one before it ended. With two columns and cells "ab", null, "c" the ends
// are 2, 2 and 3, so row 1 column 0 is index 2 and spans bytes 2 to 3. A null reads as empty here;
// only isNull() tells it from an empty string. The view points into the block and lives no longer
// than it.
QByteArrayView BatchRowBlock::cell(int row, int column) const
{
    const qsizetype i = qsizetype(row) * m_columns + column;
    const quint32 end = m_ends[i] & ~NullBit;
    const quint32 start = i == 0 ? 0 : (m_ends[i - 1] & ~NullBit);
    return QByteArrayView(m_data.constData() + start, end - start);
}

void BatchRowBlock::squeeze()
{
    m_data.squeeze();
    m_ends.squeeze();
}

namespace {

const QString CopyInRefused = QStringLiteral(
    "COPY dinspre client nu este disponibil in consola SQL; folositi COPY ... FROM un fisier de pe server.");
const QString CopyOutRefused = QStringLiteral(
    "COPY catre client nu este disponibil in consola SQL; rezultatul se vede cu select.");

constexpr int FirstBlockRows = 64;              // the first rows show at once
constexpr int MaxBlockRows = 16384;
// Caps a block of wide rows before it reaches its row limit. It is checked after a row is added,
// so the last row may carry the block past it.
constexpr qsizetype MaxBlockBytes = 64 << 20;

struct NoticeTarget
{
    QStringList *messages;
};

// libpq calls this while run() is reading results, on the same thread. The texts are copied
// because libpq frees the result once the receiver returns.
void collectNotice(void *arg, const PGresult *res)
{
    auto *target = static_cast<NoticeTarget *>(arg);
    const char *severity = PQresultErrorField(res, PG_DIAG_SEVERITY);
    const char *primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    if (primary)
        target->messages->append(QString::fromUtf8(severity ? severity : "NOTICE") + QStringLiteral(": ")
                                 + QString::fromUtf8(primary));
    else
        target->messages->append(QString::fromUtf8(PQresultErrorMessage(res)).trimmed());
}

// Reads the result currently coming, block by block, into the sink.
class RowReader
{
public:
    explicit RowReader(BatchRowSink *sink) : m_sink(sink) {}

    // Takes one row in single-row mode, or several from a complete result. Once one set has
    // delivered rows, later sets are still read but their rows are dropped.
    void row(const PGresult *res)
    {
        if (!m_sink)
            return;
        if (!m_inSet) {
            m_inSet = true;
            // An empty set does not count as having rows, so a later set that has some replaces
            // its columns through a new start().
            m_capturing = !m_haveRows;
            if (m_capturing)
                start(res);
        }
        if (!m_capturing)
            return;
        const int n = PQnfields(res);
        for (int r = 0, rows = PQntuples(res); r < rows; ++r)
            for (int c = 0; c < n; ++c)
                m_block.append(PQgetvalue(res, r, c), PQgetlength(res, r, c), PQgetisnull(res, r, c));
        m_haveRows = true;
        // The row limit grows fourfold with each flush: 64, 256, 1024, 4096, then 16384. Later
        // blocks are larger, so the receiver is called less often.
        if (m_block.rows() >= m_limit || m_block.bytes() >= MaxBlockBytes) {
            flush();
            m_limit = std::min(m_limit * 4, MaxBlockRows);
        }
    }

    // The end of a row set: its last rows (when not read one by one) and its columns when no
    // result has shown any yet.
    void endOfSet(const PGresult *res)
    {
        if (PQntuples(res) > 0)
            row(res);
        // Reached by a set without rows: its columns are still shown, unless an earlier result has
        // already shown some.
        if (m_sink && !m_inSet && !m_columnsShown)
            start(res);
        flush();
        m_inSet = false;
        m_capturing = false;
    }

private:
    void start(const PGresult *res)
    {
        QList<FieldInfo> fields;
        for (int i = 0, n = PQnfields(res); i < n; ++i) {
            FieldInfo f;
            f.name = QString::fromUtf8(PQfname(res, i));
            f.typeOid = PQftype(res, i);
            f.type = ValueConversion::fieldType(f.typeOid);
            f.readOnly = true;
            fields << f;
        }
        // The sink must learn the columns before any block, as the blocks carry only a column
        // count and no types.
        m_sink->columns(fields);
        m_columnsShown = true;
        m_block = BatchRowBlock(int(fields.size()));
    }

    void flush()
    {
        if (!m_capturing || m_block.rows() == 0)
            return;
        // The count is saved first because the block is moved away on the next lines, and its
        // replacement needs the same width.
        const int columns = m_block.columns();
        m_block.squeeze();
        m_sink->rows(std::move(m_block));
        m_block = BatchRowBlock(columns);
    }

    BatchRowSink *m_sink;
    BatchRowBlock m_block;
    int m_limit = FirstBlockRows;
    bool m_inSet = false;
    bool m_capturing = false;
    bool m_haveRows = false;
    bool m_columnsShown = false;
};

// The tag is compared rather than the typed text: a commit of a failed transaction is answered
// with ROLLBACK and so does not count.
bool isCommit(const char *tag) { return qstrcmp(tag, "COMMIT") == 0; }

} // namespace

// Trailing numbers of the tag give way to the row count: "INSERT 0 5" with "5" becomes "INSERT: 5
// randuri", and "SELECT 1" becomes "SELECT: 1 rand". A command without a count, such as CREATE
// TABLE, keeps its tag as it is.
QString BatchRunner::rowCountText(const QString &commandTag, const QString &rows)
{
    if (rows.isEmpty())
        return commandTag;
    QStringList words = commandTag.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool number = false;
    while (words.size() > 1 && (words.last().toLongLong(&number), number))
        words.removeLast();
    return QStringLiteral("%1: %2 %3").arg(words.join(QLatin1Char(' ')), rows,
                                           rows == QLatin1String("1") ? QStringLiteral("rand")
                                                                      : QStringLiteral("randuri"));
}

BatchOutcome BatchRunner::run(const QString &text, BatchRowSink *sink)
{
    BatchOutcome out;
    PGconn *pg = m_conn.handle();
    if (!pg || PQstatus(pg) == CONNECTION_BAD) {
        out.ok = false;
        out.connectionLost = true;
        out.error = DbError::ConnectionFailure;
        return out;
    }
    if (m_conn.isBusy()) {
        out.ok = false;
        out.error = QStringLiteral("Conexiunea este ocupata de o alta interogare care citeste inca randuri.");
        return out;
    }

    m_conn.markBusy(true);
    // The receiver writes straight into this call's outcome, so the previous one must be put back
    // before run() returns.
    NoticeTarget target{&out.messages};
    // The program installs no receiver of its own, so the previous one takes no argument.
    const PQnoticeReceiver previousReceiver = PQsetNoticeReceiver(pg, collectNotice, &target);
    {
        QMutexLocker lock(&m_cancelLock);
        m_cancelRequested = false;
        m_cancel = PQgetCancel(pg);
    }

    int completed = 0;          // statements done before an error
    bool committed = false;
    if (!PQsendQuery(pg, text.toUtf8().constData())) {
        out.ok = false;
        out.error = QString::fromUtf8(PQerrorMessage(pg)).trimmed();
    } else {
        // Single-row mode can be chosen only right after the send, before the first PQgetResult().
        // Without it libpq would hold a whole row set in memory before handing it over.
        PQsetSingleRowMode(pg);
        RowReader reader(sink);
        // Reading goes on until null even after an error; until then the connection accepts no new
        // command.
        while (PGresult *res = PQgetResult(pg)) {
            switch (PQresultStatus(res)) {
            case PGRES_SINGLE_TUPLE:
                reader.row(res);
                break;
            case PGRES_TUPLES_OK:
                // In single-row mode this result closes the set and has no rows itself, but it
                // carries the tag and the count.
                reader.endOfSet(res);
                out.hasRowSet = true;
                ++completed;
                out.messages << rowCountText(QString::fromUtf8(PQcmdStatus(res)), QString::fromUtf8(PQcmdTuples(res)));
                break;
            case PGRES_COMMAND_OK:
                ++completed;
                committed = committed || isCommit(PQcmdStatus(res));
                out.messages << rowCountText(QString::fromUtf8(PQcmdStatus(res)), QString::fromUtf8(PQcmdTuples(res)));
                break;
            case PGRES_EMPTY_QUERY:
                break;
            case PGRES_COPY_IN:
                // The server aborts the COPY with this text and the rest of the batch with it.
                PQputCopyEnd(pg, CopyInRefused.toUtf8().constData());
                break;
            case PGRES_COPY_OUT: {
                if (out.ok) {
                    out.ok = false;
                    out.error = CopyOutRefused;
                }
                // Stops the server from sending the rest. The cancel lock is not held here, so
                // taking it inside cancel() cannot deadlock. What is already on its way is drained
                // below.
                cancel();
                char *buffer = nullptr;
                while (PQgetCopyData(pg, &buffer, 0) > 0)
                    PQfreemem(buffer);
                break;
            }
            default: // the first error is the one the user needs; the rest follow from it
                if (out.ok) {
                    out.ok = false;
                    out.error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
                    if (out.error.isEmpty())
                        out.error = QString::fromUtf8(PQerrorMessage(pg)).trimmed();
                    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
                    out.sqlState = QString::fromLatin1(state ? state : "");
                }
                break;
            }
            PQclear(res);
        }
    }

    {
        // Under the lock, so that a cancel() in another thread cannot be using the handle while it
        // is freed.
        QMutexLocker lock(&m_cancelLock);
        PQfreeCancel(m_cancel);
        m_cancel = nullptr;
        // A request that came too late to stop anything leaves the batch successful, and it is not
        // reported as cancelled. The cancel sent for a refused COPY is not the user's and is left
        // out too.
        out.cancelled = m_cancelRequested && !out.ok && out.error != CopyOutRefused;
    }
    PQsetNoticeReceiver(pg, previousReceiver, nullptr);
    m_conn.markBusy(false);

    if (PQstatus(pg) == CONNECTION_BAD) {
        out.ok = false;
        out.connectionLost = true;
        if (out.error.isEmpty())
            out.error = DbError::ConnectionFailure;
        return out;
    }
    out.transactionOpen = hasOpenTransaction();
    // For "insert ...; select 1/0" one statement completed and was then undone, which the user
    // should know. After a COMMIT in the text, or with a transaction still open, that statement
    // would not hold.
    if (!out.ok && completed > 0 && !committed && !out.transactionOpen)
        out.messages << QStringLiteral("Instructiunile rulate inainte de eroare au fost anulate: "
                                       "serverul ruleaza tot textul intr-o singura tranzactie.");
    if (out.cancelled)
        out.messages << QStringLiteral("Rularea a fost oprita la cererea utilizatorului.");
    if (out.transactionOpen)
        out.messages << QStringLiteral("Textul a lasat o tranzactie deschisa; ea se anuleaza (rollback) la "
                                       "inchiderea ferestrei, daca nu rulati commit sau rollback.");
    return out;
}

// Does nothing when no batch runs, as the handle exists only during run(). PQcancel() only asks
// the server to stop; the outcome still comes through the reading loop.
void BatchRunner::cancel()
{
    QMutexLocker lock(&m_cancelLock);
    if (!m_cancel)
        return;
    m_cancelRequested = true;
    char buffer[256];
    PQcancel(m_cancel, buffer, sizeof buffer);
}

// A transaction level above zero means the program opened the transaction itself, so it is not
// reported here. A failed transaction counts as open, since it still needs a rollback.
bool BatchRunner::hasOpenTransaction() const
{
    PGconn *pg = m_conn.handle();
    if (!pg || m_conn.isBusy() || m_conn.transactionLevel() > 0)
        return false;
    const PGTransactionStatusType st = PQtransactionStatus(pg);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR;
}

bool BatchRunner::rollbackOpenTransaction()
{
    if (!hasOpenTransaction())
        return false;
    m_conn.execute(QStringLiteral("rollback"));
    return true;
}
