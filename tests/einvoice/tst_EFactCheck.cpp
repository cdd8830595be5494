// efactcheck on published samples, on files made invalid on purpose, without Java, and on the
// server's generated demo invoices: the verdict file, its first line and the exit status.
#include "Connection.h"
#include "Decimal.h"
#include "EFactFixture.h"
#include "Query.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Pads n with zeros to twelve decimal digits, so demoId(3) is
// {EF000001-0000-4000-8000-000000000003}, the form of the demo invoices' ids.
QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }

// A sample that cannot be opened comes back as an empty array and nothing is reported here; the
// case that uses it then works on an empty document.
QByteArray sample(const QString &name)
{
    QFile f(QStringLiteral(DECLARATII_EFACT_SAMPLES "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The defaults mean "no verdict": exitCode stays -1 when the run did not finish, and lines stays
// empty when no verdict file could be read.
struct Verdict { int exitCode = -1; QStringList lines; };

} // namespace

// Qt Test runs all rows on one object, so the members carry work from one row to the next: the
// directory with the compiled rules, the database with the demo data, and the verdicts of the
// batches. The first row that needs a batch pays for it and the later rows only look up their own
// entry.
class TestEFactCheck : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestDatabase m_db;

    // fileName is relative to m_dir, and the verdict is looked for beside it as fileName +
    // ".err.txt", so two documents of one run must not share a name. type is handed on as given,
    // which lets a case pass an unknown one.
    struct Document { QString fileName; QByteArray xml; QString type; };

    // Checks the documents in one efactcheck run (one Java start for all, as a user checks a
    // folder) and returns each one's verdict; the exit status is the run's. One cache for the
    // whole test, so the rules are compiled once.
    QList<Verdict> checkAll(const QList<Document> &documents, const QString &java = {})
    {
        QStringList args;
        for (const Document &d : documents) {
            const QString file = m_dir.filePath(d.fileName);
            QFile f(file);
            // A short write counts as a failure too. qFatal is used because QVERIFY returns
            // without a value and cannot stand in a function that returns a list.
            if (!f.open(QIODevice::WriteOnly) || f.write(d.xml) != d.xml.size())
                qFatal("cannot write the invoice");
            // Closed before the program starts, so that the buffered end of the document is on
            // disk when the other process reads it.
            f.close();
            // Removes the verdict of an earlier run under the same name (check() uses factura.xml
            // by default). Without this, a run that writes nothing would be judged by the old
            // file.
            QFile::remove(file + ".err.txt");
            args << "-v" << d.type << file;
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Puts the cache of compiled rules inside the temporary directory, away from the user's
        // own; rulesCompiledOnce looks for it there.
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        env.insert("DECLARATII_UBL_SCHEMAS", DECLARATII_UBL_DIR);
        // An empty java leaves the inherited environment as it is. A path that does not exist
        // plays the part of a machine without Java.
        if (!java.isEmpty())
            env.insert("DECLARATII_JAVA", java);
        p.setProcessEnvironment(env);
        p.start(EFACTCHECK_PROGRAM, args);
        // Sized before the wait, so that a run that fails still gives one default verdict for each
        // document and check() can take the first.
        QList<Verdict> verdicts(documents.size());
        // Ten minutes at most, since the first run also compiles the rules. The wait also returns
        // false when the program could not be started.
        if (!p.waitForFinished(600000))
            return verdicts;
        for (qsizetype i = 0; i < documents.size(); ++i) {
            verdicts[i].exitCode = p.exitCode();
            QFile r(m_dir.filePath(documents[i].fileName) + ".err.txt");
            // Verdict lines end in CR LF. Skipping empty parts drops the piece after the last line
            // end, so "ok\r\n" gives exactly one line and an empty file gives none.
            if (r.open(QIODevice::ReadOnly))
                verdicts[i].lines = QString::fromUtf8(r.readAll()).split("\r\n", Qt::SkipEmptyParts);
        }
        return verdicts;
    }
    // Runs one document by itself, so the exit status is that file's own and not the combined one
    // of a batch.
    Verdict check(const QByteArray &xml, const QString &type, const QString &fileName = QStringLiteral("factura.xml"),
                  const QString &java = {})
    {
        return checkAll({{fileName, xml, type}}, java).first();
    }

    // Set once the demo data is in m_db. Several test functions need that data, and whichever
    // comes first loads it.
    bool m_demo = false;
    void loadDemoOnce()
    {
        if (!m_demo)
            loadEFactDemo(m_db);
        m_demo = true;
    }
    // A null string becomes SQL null, while an empty one becomes '' (the cases' "" arguments are
    // empty, not null). Quotes are doubled, so O'Neil gives 'O''Neil'. The value is copied first
    // because replace() changes the string it is called on.
    static QString lit(const QString &v) { return v.isNull() ? QStringLiteral("null") : "'" + QString(v).replace("'", "''") + "'"; }

    // An invoice of the demo seller to the given buyer; lines "quantity|price|rate|category|name;...".
    void makeInvoice(const QString &id, const QString &kind, const QString &currency, const QString &buyer,
                     const QString &country, const QString &code, const QString &note, const QString &lines)
    {
        // Chooses between a Romanian and a German address. A buyer outside Romania gets a null
        // county.
        const bool ro = country == u"RO";
        // %1 stands twice: the document's id is also its invoice number. The note is filled in by
        // a second arg(), which scans the text again, so the values of the first call must not
        // hold a percent sign followed by a digit; the note itself may hold any.
        QString sql = QStringLiteral(
            "insert into _eFact_Invoice (IdDocument, NumarFactura, DataFactura, DataScadenta, DataLivrare, CodFactura, Valuta, "
            "NumeVanzator, CodFiscalVanzator, AdresaVanzator, LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, "
            "EmailVanzator, ContactVanzator, TelefonVanzator, NumeCumparator, CodFiscalCumparator, AdresaCumparator, "
            "LocalitateCumparator, CodJudetCumparator, CodTaraCumparator, Note) values (%1, %1, '2024-12-02', '2025-01-01', "
            "'2024-12-02', %2, %3, 'VANTRA DISTRIBUTIE SRL', 'RO18547290', 'Str. Dimitrie Pompeiu 9-9A', 'Sector 2', 'B', 'RO', "
            "'facturare@vantra.ro', 'Ana Pop', '0212345678', %4, %5, %6, %7, %8, %9, %10);\n")
            .arg(lit(id), lit(kind), lit(currency), lit(buyer), lit(code),
                 ro ? lit(QStringLiteral("Str. Memorandumului nr. 28")) : lit(QStringLiteral("Hauptstraße 5")),
                 ro ? lit(QStringLiteral("Cluj-Napoca")) : lit(QStringLiteral("München")),
                 ro ? lit(QStringLiteral("CJ")) : QStringLiteral("null"), lit(country))
            .arg(lit(note));
        int k = 0;
        // Semicolons part the lines and bars part the fields, so a product name can hold neither;
        // commas, quotes and markup are free.
        for (const QString &line : lines.split(u';')) {
            const QStringList f = line.split(u'|');
            // Quantity, price and rate go in as bare numbers, the texts through lit(). Both value
            // columns get the rounded product before VAT, so the document's VAT has to come from
            // the generator. The line number k is appended to the document's id to keep the detail
            // ids apart.
            sql += QStringLiteral("insert into _eFact_InvoiceDetail (IdDocument, IdDetail, Produs, CodUM, Cantitate, PretNet, "
                                  "CotaTVA, CatTVA, ValoareNeta, ValoareBruta) values (%1, %2, %3, 'H87', %4, %5, %6, %7, "
                                  "round(%4 * %5, 2), round(%4 * %5, 2));\n")
                       .arg(lit(id), lit(id + QString::number(++k)), lit(f.value(4)), f.value(0), f.value(1), f.value(2), lit(f.value(3)));
        }
        m_db.ownerExecute(sql);
    }

private:
    // exitCode is what the file would give when checked alone. A case with java set is run that
    // way; for the others it tells whether the file itself should pass.
    struct VerdictCase { const char *tag; QByteArray xml; QString type, java; int exitCode; QString first, contains; };
    // first: the first line, or the start of it; contains: a later line holds it.
    static QList<VerdictCase> verdictCases()
    {
        // Most failing cases are edits of this one valid sample, so a refusal can be put down to
        // the edit. The edits put in no line break, which keeps the line numbers of the expected
        // messages those of the sample.
        const QByteArray good = sample("ubl_b2g_example10.xml");
        // Renaming IssueDate changes the opening and the closing tag alike, so the document stays
        // well formed and fails on the schema; [BR-03] on a later line shows that the rules ran
        // after the schema error as well. For the DOCTYPE case the sample's own prolog is cut off
        // at <Invoice and replaced by one with the declaration.
        return {
            {"valid sample 1", sample("ubl_b2g_example1.xml"), "FACT1", "", 0, "ok", ""},
            {"valid sample 10", good, "FACT1", "", 0, "ok", ""},
            {"CIUS-RO 1.0.0 invoice", sample("eInvoice_ex.xml"), "FACT1", "", 1, "Linia 14: /Invoice: [BR-RO-001]", ""},
            {"CIUS-RO 1.0.0 credit note", sample("creditNote_ex.xml"), "fcn", "", 1, "Linia 17: /CreditNote: [BR-RO-001]", ""},
            {"warning only passes",
             QByteArray(good).replace("<cbc:CustomizationID>", "<cbc:UBLVersionID>2.0</cbc:UBLVersionID><cbc:CustomizationID>"),
             "FACT1", "", 0, "ok", "Avertisment: Linia 15: /Invoice: [UBL-CR-002]"},
            {"schema invalid", QByteArray(good).replace("cbc:IssueDate", "cbc:IssueDat"), "FACT1", "", 1,
             "Linia 18: /Invoice/IssueDat: Element", "[BR-03]"},
            {"no Java: schema only", good, "FACT1", "/nonexistent/java", 0, "ok", "Regulile CIUS-RO nu au fost verificate"},
            {"no Java: schema still fails", QByteArray(good).replace("cbc:IssueDate", "cbc:IssueDat"), "FACT1",
             "/nonexistent/java", 1, "Linia 18: /Invoice/IssueDat", "nu au fost verificate"},
            {"invoice checked as credit note", good, "FCN", "", 1, "Linia 15: /Invoice: documentul nu este o nota", ""},
            {"unknown type", good, "D406", "", 1, "Tipul de document D406 nu este cunoscut", ""},
            {"not well formed", good.left(900), "FACT1", "", 1, "Linia ", ""},
            {"entity from outside refused",
             QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Invoice [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n")
                 + good.mid(good.indexOf("<Invoice")).replace("TOSL108", "&x;"),
             "FACT1", "", 1, "Linia 1: /: documentul contine o declaratie DOCTYPE", ""},
        };
    }
    // The cases with Java are checked together in one run; those without, one by one (their exit
    // status is the file's own).
    QList<Verdict> m_verdicts;
    // Returns the verdict of case i in the order of verdictCases(). The first call runs all cases,
    // so running a single row still takes the time of the whole batch.
    const Verdict &verdictOf(int i)
    {
        if (m_verdicts.isEmpty()) {
            const QList<VerdictCase> cases = verdictCases();
            QList<Document> batch;
            QList<int> inBatch;
            // Given its full size at once, so that the two ways of filling it can write by case
            // number, in any order.
            m_verdicts.resize(cases.size());
            for (int k = 0; k < cases.size(); ++k) {
                // Spaces, an ampersand, a hash sign and a letter outside ASCII test that names
                // pass unharmed to the program and into the verdict's path. The number keeps the
                // verdict files apart.
                const QString name = QStringLiteral("FV 2024 & ș #%1.xml").arg(k);
                if (cases[k].java.isEmpty()) {
                    batch.append({name, cases[k].xml, cases[k].type});
                    inBatch.append(k);
                } else {
                    m_verdicts[k] = check(cases[k].xml, cases[k].type, name, cases[k].java);
                }
            }
            const QList<Verdict> checked = checkAll(batch);
            // Maps the place in the batch back to the case. With cases 6 and 7 run alone, inBatch
            // is 0 to 5, then 8 and on, so checked[6] goes to slot 8.
            for (qsizetype j = 0; j < inBatch.size(); ++j)
                m_verdicts[inBatch[j]] = checked[j];
        }
        return m_verdicts[i];
    }

private slots:
    void verdicts_data()
    {
        // Rows carry only the index; verdicts() fetches the case and its verdict by it, so both
        // must keep the order of verdictCases().
        QTest::addColumn<int>("i");
        const QList<VerdictCase> cases = verdictCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].tag) << i;
    }
    void verdicts()
    {
        QFETCH(int, i);
        const VerdictCase c = verdictCases().at(i);
        const Verdict &v = verdictOf(i);
        QVERIFY2(!v.lines.isEmpty(), "no verdict written");
        QVERIFY2(v.lines.first().startsWith(c.first), qPrintable(v.lines.join('\n')));
        // The check above takes a mere beginning, which suits long messages; a pass has to be the
        // word "ok" and nothing more.
        if (c.first == u"ok")
            QCOMPARE(v.lines.first(), QStringLiteral("ok"));
        // Leaves out the first line, so a warning is found only where it belongs, after the "ok".
        if (!c.contains.isEmpty())
            QVERIFY2(v.lines.mid(1).join('\n').contains(c.contains), qPrintable(v.lines.join('\n')));
        // Shows that a passing file was really checked by the rules. Without it, a machine where
        // Java is not found would pass these cases on the schema alone.
        if (c.exitCode == 0 && c.java.isEmpty())
            QVERIFY2(!v.lines.join('\n').contains("nu au fost verificate"), qPrintable(v.lines.join('\n')));
        // A run's status is 1 when any of its files is refused; a file checked alone has its own.
        if (!c.java.isEmpty())
            QCOMPARE(v.exitCode, c.exitCode);
        else
            QCOMPARE(v.exitCode, 1);
    }

    // Several files in one run, each with its own verdict: a pass, two refusals, an unknown type.
    void severalFilesInOneRun()
    {
        const QList<std::pair<QString, QByteArray>> files{
            {QStringLiteral("FV 1 & ș.xml"), sample("ubl_b2g_example1.xml")},
            {QStringLiteral("FV#2.xml"), sample("eInvoice_ex.xml")},
            {QStringLiteral("NC 3.xml"), sample("creditNote_ex.xml")},
            {QStringLiteral("D 4.xml"), sample("ubl_b2g_example10.xml")}};
        // files, types and first run in parallel. The last file is a valid sample given an unknown
        // type, so its refusal can come only from the type.
        const QStringList types{"FACT1", "FACT1", "FCN", "D406"};
        QStringList args;
        for (qsizetype i = 0; i < files.size(); ++i) {
            QFile f(m_dir.filePath(files[i].first));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(files[i].second);
            f.close();
            QFile::remove(f.fileName() + ".err.txt");
            args << "-v" << types[i] << f.fileName();
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        env.insert("DECLARATII_UBL_SCHEMAS", DECLARATII_UBL_DIR);
        p.setProcessEnvironment(env);
        p.start(EFACTCHECK_PROGRAM, args);
        QVERIFY(p.waitForFinished(300000));
        // Three refused files turn the status of the whole run to 1, although the first file
        // passed.
        QCOMPARE(p.exitCode(), 1);
        const QStringList first{"ok", "Linia 14: /Invoice: [BR-RO-001]", "Linia 17: /CreditNote: [BR-RO-001]",
                                "Tipul de document D406 nu este cunoscut"};
        for (qsizetype i = 0; i < files.size(); ++i) {
            QFile r(m_dir.filePath(files[i].first + ".err.txt"));
            // A verdict file must exist for each document, also for those after a refused one: a
            // refusal does not end the run.
            QVERIFY2(r.open(QIODevice::ReadOnly), qPrintable(files[i].first));
            const QStringList lines = QString::fromUtf8(r.readAll()).split("\r\n", Qt::SkipEmptyParts);
            QVERIFY2(!lines.isEmpty() && lines.first().startsWith(first[i]), qPrintable(lines.join('\n')));
        }
    }

    // Needs a cache filled by an earlier run with Java. Qt Test runs the slots in the order of
    // declaration, so verdicts and severalFilesInOneRun have done that.
    void rulesCompiledOnce()
    {
        const QDir cache(m_dir.filePath("cache/declaratii/efactcheck"));
        const QStringList cached = cache.entryList({"ciusro-*.xsl"});
        QCOMPARE(cached.size(), 1);
        const QDateTime compiledAt = QFileInfo(cache.filePath(cached.first())).lastModified();
        QCOMPARE(check(sample("ubl_b2g_example1.xml"), "FACT1").exitCode, 0);
        // An unchanged time of modification after one more check shows that the compiled rules
        // were read from the cache and not written again.
        QCOMPARE(QFileInfo(cache.filePath(cached.first())).lastModified(), compiledAt);
        QCOMPARE(cache.entryList(QDir::Files).size(), 1);   // no compiler left behind
    }

    void demoInvoicesPassTheRules_data()
    {
        QTest::addColumn<int>("n");
        // n counts from 1 as in the ids, while the list of verdicts counts from 0; hence the n - 1
        // below.
        for (int n = 1; n <= 8; ++n)
            QTest::newRow(qPrintable(demoId(n))) << n;
    }
private:
    // Has the server build the document, as its clients would, over an ordinary connection and not
    // the owner's. The text is turned into UTF-8 because checkAll() writes the bytes as they are.
    QByteArray generatedXml(const QString &id)
    {
        Connection conn;
        conn.open(m_db.connectionString());
        Query q(conn, QStringLiteral("select xml from _eFact_GenereazaXML(:IdDocument)"));
        q.setParamValue(QStringLiteral("IdDocument"), id);
        q.open();
        return q.value(0).toString().toUtf8();
    }
    QList<Verdict> m_demoVerdicts;
private slots:
    void demoInvoicesPassTheRules()
    {
        QFETCH(int, n);
        if (m_demoVerdicts.isEmpty()) {
            loadDemoOnce();
            QList<Document> all;
            for (int k = 1; k <= 8; ++k) {
                const QByteArray xml = generatedXml(demoId(k));
                // The type follows the document that came out: a <CreditNote element makes it FCN,
                // else it is FACT1. The rows need not know which demo invoices are credit notes.
                all.append({QStringLiteral("demo %1.xml").arg(k), xml, xml.contains("<CreditNote") ? "FCN" : "FACT1"});
            }
            m_demoVerdicts = checkAll(all);
        }
        const Verdict &v = m_demoVerdicts.at(n - 1);
        // The exit status belongs to the run, so one refused demo invoice fails all eight rows;
        // the printed lines tell which one it was. value(0) gives an empty string when there is no
        // verdict.
        QVERIFY2(v.exitCode == 0 && v.lines.value(0) == u"ok", qPrintable(v.lines.join('\n')));
    }

private:
    // net, vat and payable are compared as text, so they need exactly two decimals and a point.
    // kind is "380" for an invoice and "381" for a credit note.
    struct DocumentCase { const char *tag; QString kind, currency, buyer, country, code, note, lines, net, vat, payable, contains; };
    // lines: "quantity|price|rate|category|name;..."; contains: the document holds it ("!" before: it must not).
    static QList<DocumentCase> documentCases()
    {
        const QString ro = QStringLiteral("ALFA COM SRL");
        // 122 characters long; the "long texts" case expects the whole of it in cbc:Description,
        // not a shortened form.
        const QString words = QStringLiteral("Cablu de retea ecranat categoria 6, rola de 305 metri, pentru montaj in canal, "
                                             "cu manta LSZH si certificat de conformitate");
        const QString note = QString(QStringLiteral("Plata in 30 de zile, prin ordin de plata; penalitati 0,1 % pe zi. ")).repeated(7).trimmed();
        // The first two cases part the two ways of rounding. Three lines of 0.33 make 0.99, and
        // 19% of that is 0.1881, so 0.19; rounded by line it would be 3 x 0.06 = 0.18. Three of
        // 1.01 make 3.03 and 0.5757, so 0.58, against 3 x 0.19 = 0.57. With three rates, the VAT
        // is 19.00 on 100, 4.50 on 50 and 1.00 on 20: 24.50 in all.
        return {
            {"3 x 0.33 at 19", "380", "RON", ro, "RO", "RO14399840", "",
             "1|0.33|19|S|Capsator;1|0.33|19|S|Agrafe;1|0.33|19|S|Clame", "0.99", "0.19", "1.18", ""},
            {"3 x 1.01 at 19", "380", "RON", ro, "RO", "RO14399840", "",
             "1|1.01|19|S|Pix;1|1.01|19|S|Creion;1|1.01|19|S|Radiera", "3.03", "0.58", "3.61", ""},
            {"rates 19, 9 and 5", "380", "RON", ro, "RO", "RO14399840", "",
             "2|50.00|19|S|Suport laptop;1|50.00|9|S|Carte;4|5.00|5|S|Apa minerala", "170.00", "24.50", "194.50", ""},
            {"exempt lines at two rates", "380", "RON", ro, "RO", "RO14399840", "",
             "1|100.00|19|E|Curs de formare;1|50.00|0|E|Seminar", "150.00", "0.00", "150.00", "<cbc:TaxableAmount currencyID=\"RON\">150.00<"},
            {"intra-community supply", "380", "EUR", "Müller & Söhne GmbH", "DE", "DE811907980", "",
             "10|100.00|0|K|Monitor 27\"", "1000.00", "0.00", "1000.00", "VATEX-EU-IC"},
            {"export outside the EU", "380", "EUR", "Acme Inc.", "US", "12-3456789", "",
             "5|100.00|0|G|Licenta software", "500.00", "0.00", "500.00", "VATEX-EU-G"},
            {"reverse charge", "380", "RON", "CONSTRUCT PRO SRL", "RO", "RO22334455", "",
             "1|25000.00|0|AE|Lucrari de constructii", "25000.00", "0.00", "25000.00", "VATEX-EU-AE"},
            {"outside the scope of VAT", "380", "RON", ro, "RO", "RO14399840", "",
             "1|300.00|0|O|Despagubire", "300.00", "0.00", "300.00", "!<cac:PartyTaxScheme>"},
            {"zero rated", "380", "RON", ro, "RO", "RO14399840", "", "2|40.00|0|Z|Carte", "80.00", "0.00", "80.00", ""},
            {"foreign currency", "380", "EUR", ro, "RO", "RO14399840", "",
             "1|100.00|19|S|Consultanta", "100.00", "19.00", "119.00", "<cbc:TaxAmount currencyID=\"RON\">94.56<"},
            {"credit note, positive amounts", "381", "RON", ro, "RO", "RO14399840", "",
             "2|50.00|19|S|Retur marfa", "100.00", "19.00", "119.00", "<cbc:CreditedQuantity unitCode=\"H87\">2"},
            {"credit note, negative quantities", "381", "RON", ro, "RO", "RO14399840", "",
             "-2|50.00|19|S|Retur marfa", "100.00", "19.00", "119.00", "<cbc:CreditedQuantity unitCode=\"H87\">2"},
            {"long texts", "380", "RON", ro, "RO", "RO14399840", note,
             "1|10.00|19|S|" + words, "10.00", "1.90", "11.90", "<cbc:Description>" + words + "</cbc:Description>"},
            {"natural-person buyer", "380", "RON", "Popescu Ana", "RO", "1850101123458", "",
             "1|100.00|19|S|Consultatie", "100.00", "19.00", "119.00", ""},
            {"texts of every kind", "380", "RON", "Ș&Ț <Test> \"SRL\" 'ş ţ' 北京 🚀", "RO", "RO14399840",
             "Note: a & b < c > d \" ' ș ț ş ţ 中文 🙂", "1|12.34|19|S|Birou, 办公桌 🪑 & <scaun>", "12.34", "2.34", "14.68", ""},
        };
    }
    // The id serves as invoice number and file name as well, so all but ASCII letters and digits
    // become dashes. The counter supplies the digit where the tag has none: "export outside the
    // EU" gives DOC-6-export-outside-the-EU.
    static QString documentId(int i)
    {
        // The service wants a digit in the number.
        return QStringLiteral("DOC-%1-").arg(i + 1)
               + QString::fromLatin1(documentCases().at(i).tag).replace(QRegularExpression("[^A-Za-z0-9]"), "-");
    }
    // Every case's invoice is made and its document generated on the first row, and all are checked
    // in one efactcheck run; each row then looks at its own.
    QList<QByteArray> m_documents;
    QList<Verdict> m_documentVerdicts;
    void makeDocumentsOnce()
    {
        // A filled list means the batch has been made. Making it twice would insert the same ids
        // again.
        if (!m_documents.isEmpty())
            return;
        loadDemoOnce();
        const QList<DocumentCase> cases = documentCases();
        QList<Document> all;
        for (int i = 0; i < cases.size(); ++i) {
            const DocumentCase &c = cases[i];
            makeInvoice(documentId(i), c.kind, c.currency, c.buyer, c.country, c.code, c.note, c.lines);
            m_documents.append(generatedXml(documentId(i)));
            // The type comes from the case's kind and not from the document, so a credit note
            // generated as an invoice would be refused here.
            all.append({documentId(i) + ".xml", m_documents.last(), c.kind == u"381" ? "FCN" : "FACT1"});
        }
        m_documentVerdicts = checkAll(all);
    }

private slots:
    // Documents of every kind the generator makes, each accepted by the rules (efactcheck) and
    // by the simulated service the first time, with amounts worked out by hand: VAT computed once
    // per category on the summed base, a credit note's amounts positive however it was entered.
    void documentsAreAcceptedFirstTime_data()
    {
        QTest::addColumn<int>("i");
        const QList<DocumentCase> cases = documentCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].tag) << i;
    }
    void documentsAreAcceptedFirstTime()
    {
        QFETCH(int, i);
        makeDocumentsOnce();
        const DocumentCase c = documentCases().at(i);
        const QString id = documentId(i);
        const QByteArray xml = m_documents.at(i);
        Connection conn;
        conn.open(m_db.connectionString());
        // Takes the first element with this name in the invoice's own currency, which for
        // TaxAmount is the document's total, as UBL puts it ahead of the subtotals. The VAT total
        // in RON of a EUR invoice is thus passed over. The pattern admits a minus, so a negative
        // amount fails on its value; an absent element gives an empty string.
        auto amount = [&](const char *element) {
            const QRegularExpression re(QStringLiteral("<cbc:%1 currencyID=\"%2\">([-0-9.]+)<").arg(QLatin1String(element), c.currency));
            return re.match(QString::fromUtf8(xml)).captured(1);
        };
        QCOMPARE(amount("TaxExclusiveAmount"), c.net);
        QCOMPARE(amount("TaxAmount"), c.vat);
        QCOMPARE(amount("PayableAmount"), c.payable);
        // abs() because only the size of the stored total is compared; the sign of the document's
        // amounts was checked above.
        Query stored(conn, QStringLiteral("select abs(Valoare) from _eFact_Invoice where IdDocument = :IdDocument"));
        stored.setParamValue(QStringLiteral("IdDocument"), id);
        stored.open();
        QCOMPARE(stored.value(0).value<Decimal>().withScale(2).toString(), c.payable);
        stored.close();
        // An empty contains falls to the second branch and passes, since any text contains the
        // empty one.
        if (c.contains.startsWith(u'!'))
            QVERIFY2(!xml.contains(c.contains.mid(1).toUtf8()), xml.constData());
        else
            QVERIFY2(xml.contains(c.contains.toUtf8()), xml.constData());
        // The exit status is left out on purpose: it is shared by the batch, and a refused
        // document should fail its own row only.
        const Verdict &v = m_documentVerdicts.at(i);
        QVERIFY2(!v.lines.isEmpty() && v.lines.value(0) == u"ok", qPrintable(v.lines.join('\n')));
        // The simulated service takes it and answers "ok".
        Simulator sim;
        // A new simulator for each row, so the database must be pointed at it before the first
        // request is made.
        sim.configure(m_db);
        // Has the server make a request for this invoice and gives its id to the exchange program.
        // The query is closed before the program starts.
        auto run = [&](const char *function) {
            Query r(conn, QStringLiteral("select Request from %1(:IdDocument)").arg(QLatin1String(function)));
            r.setParamValue(QStringLiteral("IdDocument"), id);
            r.open();
            const QString request = r.value(0).toString();
            r.close();
            return runEFactura(m_db, request);
        };
        const ExchangeRun up = run("_eFact_getInvoiceRequest");
        QVERIFY2(up.exitCode == 0, qPrintable(up.output));
        // Two status requests are needed: the first finds the upload still being processed, the
        // second brings the outcome. Their results are not looked at here, because the status read
        // below shows whether both worked.
        run("_eFact_getStatusRequest");
        run("_eFact_getStatusRequest");
        Query st(conn, QStringLiteral("select ExecutionStatus from _eFact_Invoice where IdDocument = :IdDocument"));
        st.setParamValue(QStringLiteral("IdDocument"), id);
        st.open();
        QCOMPARE(st.value(0).toString(), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestEFactCheck)
#include "tst_EFactCheck.moc"
