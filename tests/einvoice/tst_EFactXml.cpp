// The server's UBL/CIUS-RO generator on the demo invoices: schema, sums to the cent, the parts
// each kind of invoice needs; its refusals; the configuration's secrets hidden from the program.
#include "Connection.h"
#include "EFactFixture.h"
#include "Query.h"

#include <QDomDocument>
#include <QTest>

#include <cmath>

namespace {

// UBL puts amounts and identifiers in the Cbc namespace and the elements that group them in Cac,
// so each lookup below names one of the two. Lookups compare the URI, not the prefix, so a
// generator that chose other prefixes would still match.
const QString Cbc = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
const QString Cac = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");

// Pads n with zeros to twelve digits: demoId(7) ends in 000000000007. The braces are part of the
// result.
QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }

// Sums are compared as whole cents because binary fractions do not add up exactly. Rounding rather
// than truncating matters: 12036.97 * 100 may land just under 1203697. A missing element or text
// that is no number counts as 0.
qint64 cents(const QDomElement &e) { return std::llround(e.text().toDouble() * 100); }

// Looks only at direct children and returns the first match. A null element has no children and
// empty text, so calls can be nested without checks: a missing step gives an empty string at the
// end, not a crash.
QDomElement child(const QDomElement &parent, const QString &ns, const QString &name)
{
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (c.namespaceURI() == ns && c.localName() == name)
            return c;
    return {};
}

// Keeps document order, which callers rely on when they pick a TaxTotal by position with value(),
// itself giving a null element when the index is out of range.
QList<QDomElement> childrenOf(const QDomElement &parent, const QString &ns, const QString &name)
{
    QList<QDomElement> out;
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (c.namespaceURI() == ns && c.localName() == name)
            out << c;
    return out;
}

} // namespace

// All tests but refusals() share one database and one connection, filled once by initTestCase().
// Qt Test runs the slots in the order declared, so a change one test makes to the shared data is
// seen by those after it.
class TestEFactXml : public QObject
{
    Q_OBJECT
    TestDatabase m_db;
    // Declared after m_db so that it is destroyed first, while the database still exists.
    Connection m_conn;

    // The call has a side effect: the server also stores the XML in the invoice's row, which
    // demoInvoicesPassSchemaAndAddUp() checks afterwards.
    QByteArray generate(const QString &id)
    {
        Query q(m_conn, QStringLiteral("select xml from _eFact_GenereazaXML(:IdDocument)"));
        q.setParamValue(QStringLiteral("IdDocument"), id);
        q.open();
        return q.value(0).toString().toUtf8();
    }
    QString errorOf(const QString &sql, const QString &id)
    {
        try {
            Query q(m_conn, sql);
            q.setParamValue(QStringLiteral("IdDocument"), id);
            q.open();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // The demo data must be loaded before any test asks for an invoice by demoId().
        loadEFactDemo(m_db);
        m_conn.open(m_db.connectionString());
    }

    void demoInvoicesPassSchemaAndAddUp_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("vat");
        // The order of the pairs counts too, as they are compared as one joined string.
        QTest::addColumn<QString>("categories");   // category:percent of each subtotal
        QTest::newRow("19/9/5 % and exempt") << 1 << "Invoice" << "12036.97" << "2043.12" << "E:0 S:19 S:9 S:5";
        QTest::newRow("domestic reverse charge") << 2 << "Invoice" << "25000.00" << "0.00" << "AE:0";
        // The tax falls on half a cent: 2440.50 * 19 % = 463.695, expected as 463.70, so halves
        // round up.
        QTest::newRow("EUR to Bucharest") << 3 << "Invoice" << "2440.50" << "463.70" << "S:19";
        QTest::newRow("intra-EU supply") << 4 << "Invoice" << "4500.00" << "0.00" << "K:0";
        QTest::newRow("credit note") << 5 << "CreditNote" << "3499.99" << "665.00" << "S:19";
        QTest::newRow("buyer not VAT payer") << 6 << "Invoice" << "373.50" << "70.97" << "S:19";
        QTest::newRow("number with slash, hostile text") << 7 << "Invoice" << "2500.00" << "475.00" << "S:19";
    }
    void demoInvoicesPassSchemaAndAddUp()
    {
        QFETCH(int, n);
        QFETCH(QString, root);
        QFETCH(QString, net);
        QFETCH(QString, vat);
        QFETCH(QString, categories);
        const QByteArray xml = generate(demoId(n));
        // An empty result means valid; otherwise the text says what is wrong and becomes the
        // failure message.
        const QString invalid = validateUbl(xml);
        QVERIFY2(invalid.isEmpty(), qPrintable(invalid));
        // Stored with the invoice.
        Query s(m_conn, QStringLiteral("select Invoice from _eFact_Invoice where IdDocument = :Id"));
        s.setParamValue(QStringLiteral("Id"), demoId(n));
        s.open();
        // Compares every byte with the copy that generate() caused to be stored, so the call above
        // has to come first.
        QCOMPARE(s.value(0).toString().toUtf8(), xml);

        QDomDocument doc;
        // The true turns on namespace processing. Without it localName() and namespaceURI() are
        // empty and child() would find nothing.
        QVERIFY(doc.setContent(xml, true));
        const QDomElement r = doc.documentElement();
        QCOMPARE(r.localName(), root);
        QCOMPARE(child(r, Cbc, "CustomizationID").text(),
                 QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:efactura.mfinante.ro:CIUS-RO:1.0.1"));
        const QDomElement totals = child(r, Cac, "LegalMonetaryTotal");
        const QList<QDomElement> taxTotals = childrenOf(r, Cac, "TaxTotal");
        // The first TaxTotal is the one in the invoice's currency; an invoice in EUR carries a
        // second one in RON.
        const QDomElement tax = taxTotals.value(0);
        // Compared as text, so the format is tested as well: 25000 would fail where 25000.00 is
        // expected.
        QCOMPARE(child(totals, Cbc, "LineExtensionAmount").text(), net);
        QCOMPARE(child(tax, Cbc, "TaxAmount").text(), vat);

        qint64 lines = 0;
        // The line element is named after the root: InvoiceLine or CreditNoteLine.
        for (const QDomElement &l : childrenOf(r, Cac, root + "Line"))
            lines += cents(child(l, Cbc, "LineExtensionAmount"));
        QCOMPARE(lines, cents(child(totals, Cbc, "LineExtensionAmount")));
        QCOMPARE(cents(child(totals, Cbc, "TaxExclusiveAmount")), lines);
        qint64 bases = 0, taxes = 0;
        QStringList cats;
        for (const QDomElement &st : childrenOf(tax, Cac, "TaxSubtotal")) {
            const QDomElement cat = child(st, Cac, "TaxCategory");
            const qint64 base = cents(child(st, Cbc, "TaxableAmount"));
            const qint64 amount = cents(child(st, Cbc, "TaxAmount"));
            // toInt() gives 0 for text such as 19.00, so the percentage has to be written as a
            // whole number.
            const int pct = child(cat, Cbc, "Percent").text().toInt();
            // The product is taken in integers and divided only once, so a half cent stays exact:
            // 37350 * 19 / 100.0 = 7096.5, rounded to 7097, or 70.97. Tax is rounded per category,
            // not per line.
            QCOMPARE(amount, std::llround(base * pct / 100.0));
            bases += base;
            taxes += amount;
            cats << child(cat, Cbc, "ID").text() + ":" + QString::number(pct);
            const QString id = child(cat, Cbc, "ID").text();
            // Categories charged without VAT must state why; S needs no reason.
            if (id == "AE" || id == "E" || id == "K" || id == "O")
                QVERIFY(!child(cat, Cbc, "TaxExemptionReason").text().isEmpty());
        }
        QCOMPARE(cats.join(' '), categories);
        // The categories together must cover every line once: a line left out of the subtotals, or
        // counted twice, shows here.
        QCOMPARE(bases, lines);
        QCOMPARE(taxes, cents(child(tax, Cbc, "TaxAmount")));
        QCOMPARE(cents(child(totals, Cbc, "TaxInclusiveAmount")), lines + taxes);
        // The amount to pay equals the total with VAT, so this holds for invoices with nothing
        // prepaid and no rounding amount.
        QCOMPARE(cents(child(totals, Cbc, "PayableAmount")), lines + taxes);
    }

    void kindsCarryTheirParts()
    {
        // Generates the invoice afresh on each call, so this test does not depend on the one
        // before it.
        auto docOf = [this](int n) {
            QDomDocument d;
            d.setContent(generate(demoId(n)), true);
            return d.documentElement();
        };
        auto buyer = [](const QDomElement &r) { return child(child(r, Cac, "AccountingCustomerParty"), Cac, "Party"); };
        // EUR: the tax in RON at the rate of the invoice date (4.9767 on 2 December 2024).
        QDomElement r = docOf(3);
        QCOMPARE(child(r, Cbc, "TaxCurrencyCode").text(), QStringLiteral("RON"));
        const QDomElement ron = childrenOf(r, Cac, "TaxTotal").value(1);
        QCOMPARE(child(ron, Cbc, "TaxAmount").attribute("currencyID"), QStringLiteral("RON"));
        // The rounded tax is converted, not the exact one: 463.70 * 4.9767 = 2307.696, so 2307.70.
        // Starting from 463.695 would give 2307.67.
        QCOMPARE(child(ron, Cbc, "TaxAmount").text(), QStringLiteral("2307.70"));
        // In Bucharest, county RO-B, the city is given as a sector code with no space in it.
        QCOMPARE(child(child(buyer(r), Cac, "PostalAddress"), Cbc, "CityName").text(), QStringLiteral("SECTOR3"));
        QCOMPARE(child(child(buyer(r), Cac, "PostalAddress"), Cbc, "CountrySubentity").text(), QStringLiteral("RO-B"));
        QCOMPARE(child(child(child(r, Cac, "PaymentMeans"), Cac, "PayeeFinancialAccount"), Cbc, "ID").text(),
                 QStringLiteral("RO49RNCB0082044183510002"));
        // Intra-EU: the foreign buyer has no county; reason code of the exempt supply.
        r = docOf(4);
        // The element must be absent; an empty one would not be null and would fail.
        QVERIFY(child(child(buyer(r), Cac, "PostalAddress"), Cbc, "CountrySubentity").isNull());
        QCOMPARE(child(child(child(childrenOf(r, Cac, "TaxTotal").value(0), Cac, "TaxSubtotal"), Cac, "TaxCategory"), Cbc,
                       "TaxExemptionReasonCode").text(), QStringLiteral("VATEX-EU-IC"));
        // A buyer who is no VAT payer has no VAT registration.
        r = docOf(6);
        QVERIFY(child(buyer(r), Cac, "PartyTaxScheme").isNull());
        QCOMPARE(child(child(buyer(r), Cac, "PartyLegalEntity"), Cbc, "CompanyID").text(), QStringLiteral("31234567"));
        // The return entered with a negative quantity is a credit note of positive amounts.
        r = docOf(5);
        // Read as a number, so the count of decimals does not matter, but the sign does: -1 fails.
        QCOMPARE(child(child(r, Cac, "CreditNoteLine"), Cbc, "CreditedQuantity").text().toDouble(), 1.0);
        // Hostile text survives as written; the number keeps its slashes.
        r = docOf(7);
        QCOMPARE(child(r, Cbc, "ID").text(), QStringLiteral("VTR/2024/1007"));
        // The parser has already turned entities back into characters, so this compares with the
        // plain name. Missing escapes would break the parse, and double escapes would leave a
        // visible &amp; here.
        QCOMPARE(child(child(buyer(r), Cac, "PartyLegalEntity"), Cbc, "RegistrationName").text(),
                 QStringLiteral("ȘTEFĂNESCU & ȚICU \"<Test>\" SRL"));
        // The last character lies outside the 16-bit range, so it takes a surrogate pair in a
        // QString and four bytes in UTF-8; both halves have to survive.
        QCOMPARE(child(child(child(r, Cac, "InvoiceLine"), Cac, "Item"), Cbc, "Name").text(),
                 QStringLiteral("Mobilier birou 办公桌 🪑"));
    }

    void controlCharactersAreDropped()
    {
        // XML 1.0 allows neither character 1 nor 27, even as a numeric reference, so escaping
        // cannot help and they have to go. Invoice 8 is not used by the other tests on the shared
        // database.
        m_db.ownerExecute(QStringLiteral("update _eFact_Invoice set Note = 'a' || chr(1) || 'b' || chr(27) || 'c' "
                                         "where IdDocument = '%1'").arg(demoId(8)));
        const QByteArray xml = generate(demoId(8));
        QVERIFY(validateUbl(xml).isEmpty());
        // Searches the raw bytes, so unlike the lookups through child() this depends on the cbc
        // prefix.
        QVERIFY(xml.contains("<cbc:Note>abc</cbc:Note>"));
    }

    void refusals_data()
    {
        // Each setup spoils one thing the called function needs. {X} stands for the id of invoice
        // 8 and is replaced with its braces, since demoId() brings its own.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("no lines") << "delete from _eFact_InvoiceDetail where IdDocument = '{X}'"
                                  << "select * from _eFact_GenereazaXML(:IdDocument)" << "Eroare: factura VTR-1008 nu are linii";
        QTest::newRow("no exchange rate") << "update _eFact_Invoice set Valuta = 'USD' where IdDocument = '{X}'"
                                          << "select * from _eFact_GenereazaXML(:IdDocument)" << "Eroare: nu exista curs USD/RON";
        QTest::newRow("upload without XML") << "update _eFact_Invoice set Invoice = null where IdDocument = '{X}'"
                                            << "select * from _eFact_getInvoiceRequest(:IdDocument)"
                                            << "Eroare: factura VTR-1008 nu are XML generat";
        QTest::newRow("status before sending") << "update _eFact_Invoice set IndexIncarcare = null where IdDocument = '{X}'"
                                               << "select * from _eFact_getStatusRequest(:IdDocument)"
                                               << "Eroare: factura nu are index de incarcare";
    }
    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        // A new database for each row, because the setups delete lines and clear columns that a
        // later row needs intact.
        TestDatabase db;
        loadEFactDemo(db);
        db.ownerExecute(QString(setup).replace("{X}", demoId(8)));
        Connection c;
        c.open(db.connectionString());
        QString error;
        try {
            Query q(c, sql);
            q.setParamValue(QStringLiteral("IdDocument"), demoId(8));
            q.open();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // Looks for the message inside the error, since other text may surround it. If nothing was
        // thrown, error is empty and the test fails as well.
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void secretsStayHidden()
    {
        Query raw(m_conn, QStringLiteral("select Conf from _eFact_Conf where Conf in ('Token', 'RefreshToken', 'ClientSecret')"));
        raw.open();
        // The read succeeds but finds no rows: the secrets are filtered out, not refused with an
        // error.
        QVERIFY(raw.eof());
        Query view(m_conn, QStringLiteral("select ConfValue from _eFact_ConfView where Conf = 'Token'"));
        view.open();
        QCOMPARE(view.value(0).toString(), QStringLiteral("********"));
        Query write(m_conn, QStringLiteral("update _eFact_Conf set ConfValue = 'stolen' where Conf = 'Token'"));
        // exec() returns the number of rows changed. The update raises no error; it just matches
        // nothing.
        QCOMPARE(write.exec(), 0);
        // The setting is written through a function, which runs when the select is opened. The
        // view is then opened again to read the value anew.
        Query set(m_conn, QStringLiteral("select _eFact_SetConf('Token', '')"));
        set.open();
        view.open();
        QCOMPARE(view.value(0).toString(), QString());
        // The token leaves the table only for a request a program has taken.
        QString error;
        try {
            Query q(m_conn, QStringLiteral("select * from _eFact_RequestContext('{NEW}')"));
            q.open();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // Also fails when no exception came, as error is then still empty.
        QVERIFY(error.contains(QStringLiteral("nu este preluata")));
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include must follow because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEFactXml)
#include "tst_EFactXml.moc"
