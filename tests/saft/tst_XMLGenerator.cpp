/*
 * Checks the SAF-T export from single tags up to whole files by comparing the bytes written with
 * expected ones. The lower tests drive TXmlLineWriter into a memory buffer, the upper ones build a
 * declaration in a TestDatabase, wrap it in a source and hand it to TXMLGenerator. WriteFile
 * produces just the XML, while GenerateFile validates the data first, then writes, then runs the
 * validator on the result. Tests share the temporary directory and the process-wide settings made
 * in initTestCase, which must come first; each test that needs a database opens its own.
 */
#include "Connection.h"
#include "D406SaftSource.h"
#include "Query.h"
#include "SaftFixtures.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "XMLGenerator.h"
#include "XmlLineWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace SaftFixtures;

namespace {

// The declaration as stored, without the server's validation run.
class UncheckedSource : public D406SaftSource
{
public:
    using D406SaftSource::D406SaftSource;
    // Turns the first step of GenerateFile into a no-op, so a declaration the server would refuse
    // still reaches the writer. The empty ledger in ledgerChunks depends on this: with the plain
    // D406SaftSource the same state ends in a validation error, as failureKeepsThePreviousFile
    // shows.
    void validateData() override {}
};

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row with fresh local variables, so
// rows share no database.
class tst_XMLGenerator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name before the first test and skips the tests if it fails.
    void initTestCase();
    void primitives_data();
    void primitives();
    void demoDeclarationPassesTheValidator_data();
    void demoDeclarationPassesTheValidator();
    void writeFields_data();
    void writeFields();
    void tinyDeclarationSections();
    void ledgerChunks_data();
    void ledgerChunks();
    void documentLinesInParts();
    void failureKeepsThePreviousFile_data();
    void failureKeepsThePreviousFile();

private:
    // Lives as long as the test object and removes its contents on destruction. The tests use
    // different file names in it, but the rows of one test write to the same name, so every export
    // must replace the earlier one completely.
    QTemporaryDir m_dir;
};

void tst_XMLGenerator::initTestCase()
{
    // Without a usable directory each later export would fail for a reason that has nothing to do
    // with the generator, so the run stops here.
    QVERIFY(m_dir.isValid());
    // The variable belongs to the process and has to be set before the first GenerateFile call
    // that validates a file. qputenv takes bytes, hence the conversion to the local 8-bit
    // encoding.
    qputenv("DECLARATII_SAFT_SCHEMAS", schemaDir().toLocal8Bit());
    // Session is a single instance for the process, so the directory set here stays in force for
    // all the tests.
    Session::instance().exeDir = programDir();
}

void tst_XMLGenerator::primitives_data()
{
    // The operation travels as an int because the enum below is local to this function and the
    // test function cannot name it.
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");
    // The values 0, 1 and 2 are repeated as plain numbers in primitives(), where whatever is not 0
    // or 1 counts as an element. A change of order here has to be made there too.
    enum { Open, Close, Element };
    // Tags are passed with their angle brackets, elements further down by bare name. The level is
    // the number of tabs, so 2 gives two.
    QTest::newRow("open tag") << int(Open) << 2 << QByteArray("<Header>") << QString() << QByteArray("\t\t<Header>\r\n");
    // The caller passes the opening form for a closing tag as well, and CloseTag puts in the
    // slash. One token can therefore serve both ends of a block.
    QTest::newRow("close tag") << int(Close) << 1 << QByteArray("<Header>") << QString() << QByteArray("\t</Header>\r\n");
    QTest::newRow("root level") << int(Close) << 0 << QByteArray("<AuditFile>") << QString() << QByteArray("</AuditFile>\r\n");
    // The double quote is escaped although element text does not require it, while the apostrophe
    // stays as it is. Both choices are part of the expected bytes.
    QTest::newRow("escaped") << int(Element) << 3 << QByteArray("Name") << QStringLiteral("A & B <C> \"D\" 'E'")
                             << QByteArray("\t\t\t<Name>A &amp; B &lt;C&gt; &quot;D&quot; 'E'</Name>\r\n");
    // Romanian s and t exist in Unicode with a comma below and with a cedilla, and real data mixes
    // the two. Both forms must fold to the same plain letter, one character for one, with the case
    // kept.
    QTest::newRow("romanian comma and cedilla") << int(Element) << 1 << QByteArray("City")
                                                << QStringLiteral("ăâîșțş ţ ĂÂÎȘȚŞŢ")
                                                << QByteArray("\t<City>aaists t AAISTST</City>\r\n");
    // A character with no plain counterpart becomes one question mark instead of being dropped, so
    // the loss stays visible in the file.
    QTest::newRow("euro sign") << int(Element) << 0 << QByteArray("D") << QStringLiteral("10 €")
                               << QByteArray("<D>10 ?</D>\r\n");
    // At this level a null string still writes the pair of tags. Leaving an element out is decided
    // one level up, in WriteFields, as the rows "null without default" and "empty with default"
    // show.
    QTest::newRow("empty value") << int(Element) << 1 << QByteArray("E") << QString() << QByteArray("\t<E></E>\r\n");
}

void tst_XMLGenerator::primitives()
{
    QFETCH(int, op);
    QFETCH(int, level);
    QFETCH(QByteArray, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer is given a device that is already open; it is not asked to open the buffer
    // itself.
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    {
        // The inner scope destroys the writer before the comparison, so the result does not depend
        // on when the writer hands its bytes to the buffer.
        TXmlLineWriter w(buffer);
        if (op == 0)
            w.OpenTag(level, name);
        else if (op == 1)
            w.CloseTag(level, name);
        else
            w.WriteElement(level, name, value);
    }
    // Compares the whole buffer, so a missing line end or a stray byte after the tag fails as
    // well.
    QCOMPARE(bytes, expected);
}

void tst_XMLGenerator::demoDeclarationPassesTheValidator_data()
{
    // The seed and the number of lines go to buildDemoDeclaration; realBooks adds the statements
    // of the two lists below and the older account versions.
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("realBooks");
    QTest::newRow("demo company") << 1 << 200 << false;
    QTest::newRow("company of another seed") << 7 << 300 << false;
    // Uses the seed of the first row, so the added statements work on the generator's ordinary
    // books and a failure of this row alone points to one of them.
    QTest::newRow("books the generator never makes") << 1 << 300 << true;
}

namespace {

// What real companies' books have and the generated ones lack: a customer who also owes on 418
// and a sale invoice booked there, a refund paid back to a customer, a line without text of its
// own; after the fill a partner with a second address and bank account.
const QStringList RealBooks{
    QStringLiteral("insert into erp.cont (simbol, denumire, tip, analitic, is_client, is_furnizor, data_creare)"
                   " values ('418', 'Clienti - facturi de intocmit', 'A', true, true, false, date '2006-03-14')"),
    QStringLiteral("insert into erp.sold_initial (id_sold, data, cont, id_partener, debit, credit)"
                   " select (select max(id_sold) from erp.sold_initial) + k, date '2024-01-01', c, p, d, cr from (values"
                   " (1, '418', (select min(id_partener) from erp.sold_initial where cont = '4111'), 250.00, 0.00),"
                   " (2, '1171', null, 0.00, 250.00)) v(k, c, p, d, cr)"),
    QStringLiteral("update erp.nota_contabila_linie set cont_debit = '418' where cont_debit = '4111' and id_nota ="
                   " (select max(id_document) from erp.document where tip = 'FV')"),
    QStringLiteral("insert into erp.nota_contabila (id_nota, numar, data, jurnal, explicatie, id_partener,"
                   " id_document_financiar, id_spatiu, operator, data_inregistrare)"
                   " select 900000001, 'R1', date '2024-01-20', 'BA', 'Restituire avans client', min(id_partener), 900000001, 1,"
                   " 'ADMIN', date '2024-01-20' from erp.sold_initial where cont = '4111'"),
    QStringLiteral("insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, moneda,"
                   " suma_valuta, curs, explicatie, id_partener) select 90000000101, 900000001, 1, '4111', '5121.01', 120.00, 'RON',"
                   " 120.00, 1, null, min(id_partener) from erp.sold_initial where cont = '4111'"),
    QStringLiteral("insert into erp.document_financiar (id_document_financiar, id_spatiu, tip, mod_plata, numar, data,"
                   " id_partener, moneda, curs, suma, suma_valuta, cont_trezorerie, id_nota, operator)"
                   " select 900000001, 1, 'PLA', 'BANCA', 'OP-R1', date '2024-01-20', min(id_partener), 'RON', 1, 120.00,"
                   " 120.00, '5121.01', 900000001, 'ADMIN' from erp.sold_initial where cont = '4111'"),
};
// These change the filled declaration rather than the books, so they can run only after
// buildDemoDeclaration. They name declaration 1 outright and rely on the fill having given it that
// number. Both pick the lowest partner that is not a supplier, so one customer gets the second
// address and the second account; a join that multiplied the customer by them would break the rule
// that each identifier appears once.
const QStringList RealBooksAfterFill{
    QStringLiteral("insert into saft.d406_Adrese (Id406, IdPartener, StreetName, City, CountryCode, Region, IdTipAdresa,"
                   " IsDefault) select 1, min(IdPartener), 'Str. Livrarii 2', 'Cluj-Napoca', 'RO', 'RO-CJ', 1, 0"
                   " from saft.d406m_Partners where Id406 = 1 and IsSupplier = 0"),
    QStringLiteral("insert into saft.d406_BankAccount (id406, IdPartener, IBANNumber, BankAccountNumber)"
                   " select 1, min(IdPartener), 'RO49AAAA1B31007593840000', 'RO49AAAA1B31007593840000'"
                   " from saft.d406m_Partners where Id406 = 1 and IsSupplier = 0"),
};

} // namespace

// The fill and the writer together: the validator checks the schema, each master-file
// identifier once, every reference (accounts of invoices and payments, partners, tax codes,
// products, units), invoices booked on their partners' accounts and each account's balances.
void tst_XMLGenerator::demoDeclarationPassesTheValidator()
{
    QFETCH(int, seed);
    QFETCH(int, lines);
    QFETCH(bool, realBooks);
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    if (realBooks)   // the nomenclature's earlier version of each account stays beside the current one
        db.ownerExecute(QStringLiteral(
            "insert into saft.d406_Dic_AccountChart (Version, IsLast, GroupName, AccountSymbol, RomanianDescription,"
            " EnglishDescription, AccountChartType) select '0.9', 0, GroupName, AccountSymbol, 'Vechi: ' || RomanianDescription,"
            " EnglishDescription, AccountChartType from saft.d406_Dic_AccountChart where IsLast = 1"));
    // RealBooks goes into the builder because those statements change the ERP tables the
    // declaration is filled from; run after the fill, they would leave the export unchanged. The
    // other rows pass an empty list.
    const int id = buildDemoDeclaration(con, lines, seed, realBooks ? RealBooks : QStringList{});
    if (realBooks)
        for (const QString &sql : RealBooksAfterFill)
            con.execute(sql);

    // The plain source is used here, so the server's validation really runs and has to accept the
    // filled data before a byte is written.
    D406SaftSource source(con, id);
    RecordingProgress progress;
    // Supplies the one OK that answers the verdict message. It has to exist before GenerateFile,
    // which shows that message at its end.
    ScriptedMessages messages({MrResult::OK});
    TXMLGenerator gen(source, progress);
    const QString file = m_dir.filePath(QStringLiteral("D406 demo.xml"));
    // Starts as false, so the check below passes only if GenerateFile itself reports a valid file.
    bool valid = false;
    // There are two separate results: the return value says whether the export went through, and
    // valid says whether the validator accepted the file. A file can be written and still be
    // refused.
    QVERIFY(gen.GenerateFile(file, valid));
    // The validator leaves its findings beside the export in a file with .err.txt added to the
    // full name. They are printed before the check that follows, because a failing QVERIFY leaves
    // the function at once.
    if (!valid)
        qWarning().noquote() << readFile(file + QStringLiteral(".err.txt")).left(4000);
    QVERIFY(valid);
    // Comparing the whole list also proves that exactly one message was shown.
    QCOMPARE(messages.messages(), QStringList{QStringLiteral("Fisierul a fost validat si nu contine erori.")});
    // After success the progress window is closed once. After a failure it stays open, as
    // failureKeepsThePreviousFile checks.
    QCOMPARE(progress.closed, 1);
    // The opening steps are compared in order: validation comes before the export starts, and the
    // accounts come before the customers.
    const QStringList texts = progress.texts();
    QCOMPARE(texts.mid(0, 4), (QStringList{QStringLiteral("Validating data....."), QStringLiteral("Start export XML"),
                                           QStringLiteral("Write General Accounts"), QStringLiteral("Write <Customers>")}));
    // The ledger of each row has to fit in one chunk; ledgerChunks covers the case where it is
    // split.
    QVERIFY(texts.contains(QStringLiteral("Chunk 1/1")));
    // The validator reads the finished file, so its step has to come after the end of the export.
    QCOMPARE(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("Finished export XML"), QStringLiteral("Validate DUK")}));

    // Only 7-bit characters, lines ending in CR LF.
    const QByteArray text = readFile(file);
    // The cast matters where char is signed: a byte such as 0xC8 would then be negative and pass
    // the comparison with 0x80.
    for (char c : text)
        QVERIFY2(uchar(c) < 0x80, "a character outside ASCII");
    // Every CR LF pair contains one LF, so equal counts mean that no line ends in a bare LF.
    QCOMPARE(text.count("\r\n"), text.count('\n'));

    // Each account once, though several ERP accounts of other creation dates map to some.
    const QByteArray accounts = fragment(text, "\t\t<GeneralLedgerAccounts>", "\t\t</GeneralLedgerAccounts>");
    // Distinct identifiers are gathered here and compared with the number of Account elements. If
    // one of 12 accounts were written twice, there would be 13 elements but still 12 identifiers.
    QSet<QByteArray> ids;
    // Splitting at LF leaves the CR on each piece, so the text is trimmed before it goes into the
    // set. The four tabs tie the match to the depth of an account's own fields.
    for (const QByteArray &l : accounts.split('\n'))
        if (l.startsWith("\t\t\t\t<AccountID>"))
            ids.insert(l.trimmed());
    // Keeps the next comparison from passing on an empty section, where both counts would be zero.
    QVERIFY(ids.size() > 10);
    QCOMPARE(accounts.count("\t\t\t<Account>\r\n"), ids.size());
    // In the realBooks row every current account has an older twin whose description starts with
    // this mark. Finding it would mean that the export read a superseded version.
    QVERIFY(!accounts.contains("Vechi: "));
    // The validator would not object to a product list that is merely short, so a minimum is set
    // here.
    QVERIFY(text.count("\t\t\t<Product>\r\n") > 10);
    if (realBooks) {
        // AccountID followed directly by InvoiceDate occurs in the head of an invoice. The match
        // therefore shows the sale moved to 418 carrying that account instead of the usual 4111.
        QVERIFY(text.contains("<AccountID>418</AccountID>\r\n\t\t\t\t<InvoiceDate>"));
        // The refund's line was inserted with a null text, while its note carries this one, so the
        // note's text has to reach the file.
        QVERIFY(text.contains("<Description>Restituire avans client</Description>"));
    }
}

// Golden text: each leading "." is a tab; lines end in CR LF.
QByteArray golden(const char *text)
{
    // The text usually comes from an indented raw string, so the dots alone carry the depth. The
    // format cannot express blank lines or blanks at the end of a line, because both are removed
    // below.
    QByteArray out;
    for (QByteArray line : QByteArray(text).split('\n')) {
        // Removes the indentation of the C++ source, which must not count as depth.
        line = line.trimmed();
        // The line break after the opening quote of a raw string and any blank line give empty
        // pieces; these must not become lines of the expected text.
        if (line.isEmpty())
            continue;
        // Counts the leading dots, with the size tested first so that a line of dots alone does
        // not read past its end. For "..<D>1</D>" n becomes 2, and the result is two tabs, the
        // rest of the text and CR LF. Dots further on, as in 12.5, are left alone.
        qsizetype n = 0;
        while (n < line.size() && line.at(n) == '.')
            ++n;
        out += QByteArray(n, '\t') + line.mid(n) + "\r\n";
    }
    return out;
}

void tst_XMLGenerator::writeFields_data()
{
    // A descriptor has up to three parts separated by semicolons: the element name, the column to
    // read and a default. With one part the column has the element's name. The expected lines
    // start with two tabs because WriteFields is called with level 1 and puts its fields one
    // deeper.
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("element of its column") << "Name" << golden("..<Name>A &amp; B &lt;C&gt;</Name>");
    // The element takes its name from the first part and its value from the second, with the value
    // escaped just as in the row above.
    QTest::newRow("element from another column") << "Label;Name" << golden("..<Label>A &amp; B &lt;C&gt;</Label>");
    // A null leaves the element out altogether unless a default is given, which is how optional
    // elements disappear from the file.
    QTest::newRow("null without default") << "Missing;Nothing" << QByteArray();
    // The default replaces an empty string as well as a null, so a partner field without content
    // becomes 0 and not an empty element.
    QTest::newRow("empty with default") << "CustomerID;Empty;0" << golden("..<CustomerID>0</CustomerID>");
    QTest::newRow("null with default") << "SupplierID;Nothing;0" << golden("..<SupplierID>0</SupplierID>");
    // A descriptor whose column is not in the query is passed over in silence, with no exception
    // and no empty element. A misspelt column therefore shows up just as a missing element in the
    // output.
    QTest::newRow("unknown column") << "Ghost" << QByteArray();
    QTest::newRow("date") << "D" << golden("..<D>2024-03-05</D>");
    // The time is cut off, not rounded: one minute before midnight on 31 December still gives that
    // day.
    QTest::newRow("timestamp as date") << "T" << golden("..<T>2024-12-31</T>");
    QTest::newRow("integer") << "I" << golden("..<I>2024</I>");
    // The column's scale does not show in the file: 12.50 is written as 12.5, and 1.0000 in the
    // next row as 1 with no decimal point.
    QTest::newRow("trailing zeros dropped") << "M" << golden("..<M>12.5</M>");
    QTest::newRow("whole number") << "R" << golden("..<R>1</R>");
    QTest::newRow("negative") << "Neg" << golden("..<Neg>-0.5</Neg>");
    // The fifth and sixth decimals are rounded, not cut: 2.123456 gives 2.1235, where cutting
    // would give 2.1234.
    QTest::newRow("four decimals at most") << "Q" << golden("..<Q>2.1235</Q>");
    QTest::newRow("folded text") << "Ro" << golden("..<Ro>Stefan Tuica ?</Ro>");
    // A descriptor in angle brackets names a block instead of a column. WriteFields passes it to
    // the callback together with the level of the fields, 2 here, and the callback writes what
    // belongs there.
    QTest::newRow("block token") << "<Company>" << golden("..<Company>");
}

void tst_XMLGenerator::writeFields()
{
    QFETCH(QString, descriptor);
    QFETCH(QByteArray, expected);
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    // One row of constants, cast so that each column arrives with a definite type and scale. The
    // number rows depend on this: without numeric(19,4) there would be no trailing zeros to drop
    // from 1.0000.
    Query q(con, QStringLiteral(
        "select 'A & B <C>' as Name, cast(null as text) as Nothing, '' as Empty, date '2024-03-05' as D,"
        " timestamp '2024-12-31 23:59:00' as T, 2024 as I, cast(12.50 as numeric(19,2)) as M,"
        " cast(1.0000 as numeric(19,4)) as R, cast(-0.50 as numeric(19,2)) as Neg,"
        " cast(2.123456 as numeric(22,6)) as Q, 'Ștefan Ţuică €' as Ro"));
    // No step to a first row follows, so the query has to stand on its row as soon as it is open;
    // WriteFields reads the current row and does not move on.
    q.open();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    {
        // The writer ends with this scope, before the bytes are compared.
        TXmlLineWriter w(buffer);
        // The callback stands in for the code that writes nested blocks. It opens the tag at the
        // level it is given, so the expected text also checks that level.
        w.WriteFields(1, q, FieldList(QStringList{descriptor}),
                      [&](const QString &token, int level) { w.OpenTag(level, token.toLatin1()); });
    }
    QCOMPARE(bytes, expected);
}

void tst_XMLGenerator::tinyDeclarationSections()
{
    // Compares whole sections of a small declaration with fixed text, so the order, the depth and
    // the presence of each element are all checked. WriteFile is called directly, which leaves
    // both the server's validation and the validator out of this test.
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    const int id = buildTinyDeclaration(con);
    UncheckedSource source(con, id);
    RecordingProgress progress;
    TXMLGenerator gen(source, progress);
    const QString file = m_dir.filePath(QStringLiteral("tiny.xml"));
    gen.WriteFile(file);
    const QByteArray text = readFile(file);

    // The prolog declares UTF-8 although the writer keeps to ASCII; the two agree because ASCII
    // text is also UTF-8. The root has no indentation and the header has one tab.
    QVERIFY(text.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<AuditFile xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"mfp:anaf:dgti:d406:declaratie:v1\" "
        "xsi:schemaLocation=\"urn:StandardAuditFile-Taxation-Financial:RO Romanian_SAF-T_Financial_Schema_v_2.1.xsd\">\r\n"
        "\t<Header>\r\n"));
    // The last line ends in CR LF too, and nothing may follow the root's closing tag.
    QVERIFY(text.endsWith("\t</SourceDocuments>\r\n</AuditFile>\r\n"));

    // Company: the bank account kept out of the report is not written.
    QCOMPARE(fragment(text, "\t\t<Company>", "\t\t</Company>"), golden(R"(
        ..<Company>
        ...<RegistrationNumber>18547290</RegistrationNumber>
        ...<Name>Stefanescu &amp; Fiii &lt;SRL&gt;</Name>
        ...<Address>
        ....<StreetName>Str. Iasi</StreetName>
        ....<Number>9</Number>
        ....<City>Bucuresti</City>
        ....<PostalCode>020335</PostalCode>
        ....<Region>RO-B</Region>
        ....<Country>RO</Country>
        ....<AddressType>StreetAddress</AddressType>
        ...</Address>
        ...<Contact>
        ....<ContactPerson>
        .....<FirstName>Ion</FirstName>
        .....<LastName>Popescu</LastName>
        ....</ContactPerson>
        ....<Telephone>0211234567</Telephone>
        ....<Email>office@firma.ro</Email>
        ...</Contact>
        ...<TaxRegistration>
        ....<TaxRegistrationNumber>18547290</TaxRegistrationNumber>
        ....<TaxType>100</TaxType>
        ....<TaxNumber>RO18547290</TaxNumber>
        ...</TaxRegistration>
        ...<BankAccount>
        ....<IBANNumber>RO49AAAA1B31007593840000</IBANNumber>
        ...</BankAccount>
        ..</Company>)"));
    // The start marker is a whole element, so the comparison begins just where the company block
    // has ended. The reporting period is one month, with March 2024 given as both start and end.
    QCOMPARE(fragment(text, "\t\t<DefaultCurrencyCode>RON</DefaultCurrencyCode>", "\t</Header>"), golden(R"(
        ..<DefaultCurrencyCode>RON</DefaultCurrencyCode>
        ..<SelectionCriteria>
        ...<TaxReportingJurisdiction>Romania</TaxReportingJurisdiction>
        ...<PeriodStart>3</PeriodStart>
        ...<PeriodStartYear>2024</PeriodStartYear>
        ...<PeriodEnd>3</PeriodEnd>
        ...<PeriodEndYear>2024</PeriodEndYear>
        ..</SelectionCriteria>
        ..<HeaderComment>L</HeaderComment>
        ..<SegmentIndex>1</SegmentIndex>
        ..<TotalSegmentsInsequence>1</TotalSegmentsInsequence>
        ..<TaxAccountingBasis>A</TaxAccountingBasis>
        ..<TaxEntity>Company</TaxEntity>
        .</Header>)"));

    // The account rule: Activ the debit side, Pasiv the credit side, Bifunctional by the netted
    // balance (opening 0 / 150 gives only the credit); a missing creation date is day zero.
    // Closing balances are the opening ones plus the ledger's movement.
    QCOMPARE(fragment(text, "\t\t<GeneralLedgerAccounts>", "\t\t</GeneralLedgerAccounts>"), golden(R"(
        ..<GeneralLedgerAccounts>
        ...<Account>
        ....<AccountID>401</AccountID>
        ....<AccountDescription>Furnizori</AccountDescription>
        ....<AccountType>Pasiv</AccountType>
        ....<AccountCreationDate>2020-01-15</AccountCreationDate>
        ....<OpeningCreditBalance>200</OpeningCreditBalance>
        ....<ClosingCreditBalance>200</ClosingCreditBalance>
        ...</Account>
        ...<Account>
        ....<AccountID>4111</AccountID>
        ....<AccountDescription>Clienti</AccountDescription>
        ....<AccountType>Bifunctional</AccountType>
        ....<AccountCreationDate>1899-12-30</AccountCreationDate>
        ....<OpeningCreditBalance>150</OpeningCreditBalance>
        ....<ClosingCreditBalance>129</ClosingCreditBalance>
        ...</Account>
        ...<Account>
        ....<AccountID>5121</AccountID>
        ....<AccountDescription>Conturi la banci in lei</AccountDescription>
        ....<AccountType>Activ</AccountType>
        ....<AccountCreationDate>2020-01-15</AccountCreationDate>
        ....<OpeningDebitBalance>1000</OpeningDebitBalance>
        ....<ClosingDebitBalance>979</ClosingDebitBalance>
        ...</Account>
        ..</GeneralLedgerAccounts>)"));

    // A supplier without a bank account gets the fallback IBAN. The tax table holds every code
    // the file uses: the ledger's (with their amounts), the payment's 000 and the exempt code
    // only an invoice line uses.
    QCOMPARE(fragment(text, "\t\t<Suppliers>", "\t\t</UOMTable>"), golden(R"(
        ..<Suppliers>
        ...<Supplier>
        ....<CompanyStructure>
        .....<RegistrationNumber>01DE123</RegistrationNumber>
        .....<Name>Lieferant GmbH</Name>
        .....<Address>
        ......<StreetName>Hauptstrase</StreetName>
        ......<Number>5</Number>
        ......<City>Berlin</City>
        ......<PostalCode>10115</PostalCode>
        ......<Region>RO-BE</Region>
        ......<Country>DE</Country>
        .....</Address>
        .....<BankAccount>
        ......<IBANNumber>RO49AAAA1B31007593840000</IBANNumber>
        .....</BankAccount>
        ....</CompanyStructure>
        ....<SupplierID>01DE123</SupplierID>
        ....<AccountID>401</AccountID>
        ....<OpeningDebitBalance>-200</OpeningDebitBalance>
        ....<ClosingDebitBalance>-250.5</ClosingDebitBalance>
        ...</Supplier>
        ..</Suppliers>
        ..<TaxTable>
        ...<TaxTableEntry>
        ....<TaxType>000</TaxType>
        ....<Description>000</Description>
        ....<TaxCodeDetails>
        .....<TaxCode>000000</TaxCode>
        .....<Description>000000</Description>
        .....<FlatTaxRate>
        ......<Amount>0</Amount>
        ......<CurrencyCode>RON</CurrencyCode>
        ......<CurrencyAmount>0</CurrencyAmount>
        ......<ExchangeRate>1</ExchangeRate>
        .....</FlatTaxRate>
        .....<BaseRate>1</BaseRate>
        .....<Country>RO</Country>
        ....</TaxCodeDetails>
        ...</TaxTableEntry>
        ...<TaxTableEntry>
        ....<TaxType>300</TaxType>
        ....<Description>300</Description>
        ....<TaxCodeDetails>
        .....<TaxCode>310309</TaxCode>
        .....<Description>310309</Description>
        .....<FlatTaxRate>
        ......<Amount>1.99</Amount>
        ......<CurrencyCode>RON</CurrencyCode>
        ......<CurrencyAmount>1.99</CurrencyAmount>
        ......<ExchangeRate>1</ExchangeRate>
        .....</FlatTaxRate>
        .....<BaseRate>1</BaseRate>
        .....<Country>RO</Country>
        ....</TaxCodeDetails>
        ...</TaxTableEntry>
        ...<TaxTableEntry>
        ....<TaxType>300</TaxType>
        ....<Description>300</Description>
        ....<TaxCodeDetails>
        .....<TaxCode>310313</TaxCode>
        .....<Description>310313</Description>
        .....<FlatTaxRate>
        ......<Amount>0</Amount>
        ......<CurrencyCode>RON</CurrencyCode>
        ......<CurrencyAmount>0</CurrencyAmount>
        ......<ExchangeRate>1</ExchangeRate>
        .....</FlatTaxRate>
        .....<BaseRate>1</BaseRate>
        .....<Country>RO</Country>
        ....</TaxCodeDetails>
        ...</TaxTableEntry>
        ..</TaxTable>
        ..<UOMTable>
        ...<UOMTableEntry>
        ....<UnitOfMeasure>H87</UnitOfMeasure>
        ....<Description>H87</Description>
        ...</UOMTableEntry>
        ..</UOMTable>)"));
    // Products: every code of the invoice lines, with its unit.
    QCOMPARE(fragment(text, "\t\t<Products>", "\t\t</Products>"), golden(R"(
        ..<Products>
        ...<Product>
        ....<ProductCode>P1</ProductCode>
        ....<GoodsServicesID>01</GoodsServicesID>
        ....<Description>Produs ?</Description>
        ....<ProductCommodityCode>0</ProductCommodityCode>
        ....<UOMBase>H87</UOMBase>
        ....<UOMStandard>H87</UOMStandard>
        ....<UOMToUOMBaseConversionFactor>1</UOMToUOMBaseConversionFactor>
        ...</Product>
        ...<Product>
        ....<ProductCode>P2</ProductCode>
        ....<GoodsServicesID>02</GoodsServicesID>
        ....<Description>Serviciu</Description>
        ....<ProductCommodityCode>0</ProductCommodityCode>
        ....<UOMBase>H87</UOMBase>
        ....<UOMStandard>H87</UOMStandard>
        ....<UOMToUOMBaseConversionFactor>1</UOMToUOMBaseConversionFactor>
        ...</Product>
        ..</Products>)"));
    // Hostile partner names are escaped; control characters of a value fold, line breaks to
    // blanks, so each element keeps its line.
    QVERIFY(text.contains("\t\t\t\t\t<Name>Client &quot;Tuica&quot; &amp; &lt;Fiii&gt; 'SRL'</Name>\r\n"));
    // Blanks in a value are not merged, so both of those before "bis" have to be in the file.
    QVERIFY(text.contains("\t\t\t\t\t<Description>Linie? 2  bis</Description>\r\n"));

    // The fragment ends at the first closing TransactionLine, so the totals cover more than the
    // line shown. They agree with the accounts above: the movement of 21 takes 4111 from a credit
    // of 150 to 129 and 5121 from a debit of 1000 to 979.
    QCOMPARE(fragment(text, "\t<GeneralLedgerEntries>", "\t\t\t\t</TransactionLine>"), golden(R"(
        .<GeneralLedgerEntries>
        ..<NumberOfEntries>2</NumberOfEntries>
        ..<TotalDebit>21</TotalDebit>
        ..<TotalCredit>21</TotalCredit>
        ..<Journal>
        ...<JournalID>NC</JournalID>
        ...<Description>Note contabile</Description>
        ...<Type>GL</Type>
        ...<Transaction>
        ....<TransactionID>NC-0</TransactionID>
        ....<Period>3</Period>
        ....<PeriodYear>2024</PeriodYear>
        ....<TransactionDate>2024-03-05</TransactionDate>
        ....<Description>Nota 0</Description>
        ....<SystemEntryDate>2024-03-05</SystemEntryDate>
        ....<GLPostingDate>2024-03-05</GLPostingDate>
        ....<CustomerID>00111222</CustomerID>
        ....<SupplierID>0</SupplierID>
        ....<SystemID>U0</SystemID>
        ....<TransactionLine>
        .....<RecordID>1</RecordID>
        .....<AccountID>4111</AccountID>
        .....<CustomerID>00111222</CustomerID>
        .....<SupplierID>0</SupplierID>
        .....<Description>Linia 1</Description>
        .....<DebitAmount>
        ......<Amount>10.5</Amount>
        ......<CurrencyCode>RON</CurrencyCode>
        ......<CurrencyAmount>10.5</CurrencyAmount>
        ......<ExchangeRate>1</ExchangeRate>
        .....</DebitAmount>
        .....<TaxInformation>
        ......<TaxType>300</TaxType>
        ......<TaxCode>310309</TaxCode>
        ......<TaxAmount>
        .......<Amount>1.99</Amount>
        .......<CurrencyCode>RON</CurrencyCode>
        .......<CurrencyAmount>1.99</CurrencyAmount>
        .......<ExchangeRate>1</ExchangeRate>
        ......</TaxAmount>
        .....</TaxInformation>
        ....</TransactionLine>)"));

    // The partner block and the line amount keep their own depths; purchases without lines
    // hold only their count.
    QCOMPARE(fragment(text, "\t<SalesInvoices>", "\t\t\t\t</InvoiceLine>"), golden(R"(
        .<SalesInvoices>
        ...<NumberOfEntries>1</NumberOfEntries>
        ...<TotalDebit>0</TotalDebit>
        ...<TotalCredit>15</TotalCredit>
        ...<Invoice>
        ....<InvoiceNo>F-77</InvoiceNo>
        .......<CustomerInfo>
        ........<CustomerID>00111222</CustomerID>
        ........<BillingAddress>
        .........<City>Husi</City>
        .........<Country>RO</Country>
        ........</BillingAddress>
        .......</CustomerInfo>
        ....<AccountID>4111</AccountID>
        ....<InvoiceDate>2024-03-05</InvoiceDate>
        ....<InvoiceType>380</InvoiceType>
        ....<SelfBillingIndicator>0</SelfBillingIndicator>
        ....<GLPostingDate>2024-03-05</GLPostingDate>
        ....<TransactionID>1;77</TransactionID>
        ....<InvoiceLine>
        .....<LineNumber>1</LineNumber>
        .....<AccountID>4111</AccountID>
        .....<GoodsServicesID>01</GoodsServicesID>
        .....<ProductCode>P1</ProductCode>
        .....<ProductDescription>Produs ?</ProductDescription>
        .....<Quantity>2.5</Quantity>
        .....<InvoiceUOM>H87</InvoiceUOM>
        .....<UnitPrice>4</UnitPrice>
        .....<TaxPointDate>2024-03-05</TaxPointDate>
        .....<Description>Linie 1</Description>
        .........<InvoiceLineAmount>
        ..........<Amount>10</Amount>
        ..........<CurrencyCode>RON</CurrencyCode>
        ..........<CurrencyAmount>10</CurrencyAmount>
        .........</InvoiceLineAmount>
        .....<DebitCreditIndicator>C</DebitCreditIndicator>
        .....<TaxInformation>
        ......<TaxType>300</TaxType>
        ......<TaxCode>310309</TaxCode>
        ......<TaxPercentage>19</TaxPercentage>
        ......<TaxBase>10</TaxBase>
        ......<TaxAmount>
        .......<Amount>1.9</Amount>
        .......<CurrencyCode>RON</CurrencyCode>
        .......<CurrencyAmount>1.9</CurrencyAmount>
        ......</TaxAmount>
        ......<TaxDeclarationPeriod>202403</TaxDeclarationPeriod>
        .....</TaxInformation>
        ....</InvoiceLine>)"));
    // The fragment above stops after the first invoice line, so these two counts cover the rest:
    // one invoice, holding two lines, whose amounts make up the TotalCredit of 15. The ">" and the
    // line end keep InvoiceLineAmount out of the second count.
    QCOMPARE(text.count("\t\t\t<Invoice>\r\n"), 1);
    QCOMPARE(text.count("\t\t\t\t<InvoiceLine>\r\n"), 2);

    // One fragment spans both sections, so it also proves that nothing stands between them. A
    // payment is written one level higher than its section's counters, and its single debit line
    // of 11.9 gives the whole TotalDebit.
    QCOMPARE(fragment(text, "\t<PurchaseInvoices>", "\t</Payments>"), golden(R"(
        .<PurchaseInvoices>
        ...<NumberOfEntries>0</NumberOfEntries>
        .</PurchaseInvoices>
        .<Payments>
        ...<NumberOfEntries>1</NumberOfEntries>
        ...<TotalDebit>11.9</TotalDebit>
        ...<TotalCredit>0</TotalCredit>
        ..<Payment>
        ...<PaymentRefNo>OP-1</PaymentRefNo>
        ...<Period>3</Period>
        ...<PeriodYear>2024</PeriodYear>
        ...<TransactionID>P-1</TransactionID>
        ...<TransactionDate>2024-03-10</TransactionDate>
        ...<PaymentMethod>03</PaymentMethod>
        ...<Description>Incasare</Description>
        ...<SystemID>U1</SystemID>
        ...<PaymentLine>
        ....<LineNumber>1</LineNumber>
        ....<AccountID>5121</AccountID>
        ....<CustomerID>00111222</CustomerID>
        ....<SupplierID>0</SupplierID>
        ....<DebitCreditIndicator>D</DebitCreditIndicator>
        ....<PaymentLineAmount>
        .....<Amount>11.9</Amount>
        .....<CurrencyCode>RON</CurrencyCode>
        .....<CurrencyAmount>11.9</CurrencyAmount>
        ....</PaymentLineAmount>
        ....<TaxInformation>
        .....<TaxType>000</TaxType>
        .....<TaxCode>000000</TaxCode>
        .....<TaxAmount>
        ......<Amount>0</Amount>
        ......<CurrencyCode>RON</CurrencyCode>
        ......<CurrencyAmount>0</CurrencyAmount>
        .....</TaxAmount>
        ....</TaxInformation>
        ...</PaymentLine>
        ..</Payment>
        .</Payments>)"));

    // The company's setting keeps the products out, as files were before them.
    con.execute(QStringLiteral("update _ConfigurationParams set VAL = '0' where Cod = 'D406ScrieProduse'"));
    // The same generator writes to the same path again. This works only if the setting is read on
    // each run and the new file replaces the old one instead of being added to it.
    gen.WriteFile(file);
    const QByteArray without = readFile(file);
    // The setting removes the entries but not the section: the Products tags stay, empty, between
    // their usual neighbours.
    QVERIFY(without.contains("\t\t</MovementTypeTable>\r\n\t\t<Products>\r\n\t\t</Products>\r\n\t\t<Owners>\r\n"));
    QCOMPARE(without.count("<Product>"), 0);
}

void tst_XMLGenerator::ledgerChunks_data()
{
    // Each row gives the number of ledger lines, how many of them make up a transaction and the
    // chunk steps the progress should report.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("perTransaction");
    QTest::addColumn<QStringList>("chunkTexts");
    // Without lines there is no chunk step at all, not a "Chunk 0/0" or "Chunk 1/1".
    QTest::newRow("empty ledger") << 0 << 2 << QStringList();
    QTest::newRow("999 lines, one chunk") << 999 << 3 << QStringList{QStringLiteral("Chunk 1/1")};
    // 1250 lines a chunk: transaction NC-416 holds lines 1249 to 1251, across the border.
    QTest::newRow("2500 lines, two chunks") << 2500 << 3
                                            << QStringList{QStringLiteral("Chunk 1/2"), QStringLiteral("Chunk 2/2")};
}

void tst_XMLGenerator::ledgerChunks()
{
    QFETCH(int, lines);
    QFETCH(int, perTransaction);
    QFETCH(QStringList, chunkTexts);
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    const int id = buildTinyDeclaration(con, lines, perTransaction);
    // Needed for the row without lines, which the server's validation would turn away before
    // anything is written.
    UncheckedSource source(con, id);
    RecordingProgress progress;
    ScriptedMessages messages({MrResult::OK});
    TXMLGenerator gen(source, progress);
    const QString file = m_dir.filePath(QStringLiteral("chunks.xml"));
    bool valid = false;
    // GenerateFile reports an error as the last progress step, so that text is shown if the call
    // fails.
    QVERIFY2(gen.GenerateFile(file, valid), qPrintable(progress.steps.last().text));
    const QByteArray text = readFile(file);

    // Chunk texts and bar positions are gathered side by side from the recorded steps; the other
    // steps are ignored here.
    QStringList chunks;
    QList<int> positions;
    for (const RecordingProgress::Step &s : progress.steps) {
        if (s.text.startsWith(QLatin1StringView("Chunk "))) {
            chunks << s.text;
            positions << s.position;
        }
    }
    QCOMPARE(chunks, chunkTexts);
    // With two chunks the bar advances by the same 20 for each, so a large ledger shows steady
    // progress. The other rows leave the positions unchecked.
    if (chunks.size() == 2)
        QCOMPARE(positions, (QList<int>{70, 90}));
    // Rounds up, since the last transaction may be incomplete: 2500 lines by three give 2502 / 3 =
    // 834 transactions, the last with one line. 999 lines give 333, and an empty ledger gives 1 /
    // 2 = 0.
    QCOMPARE(text.count("\t\t\t<Transaction>\r\n"), (lines + perTransaction - 1) / perTransaction);
    // Equal numbers of opening and closing tags show that no transaction is left open or closed
    // twice where one chunk ends and the next begins.
    QCOMPARE(text.count("\t\t\t</Transaction>\r\n"), (lines + perTransaction - 1) / perTransaction);
    QCOMPARE(text.count("\t\t\t\t<TransactionLine>\r\n"), lines);
    // A writer that started afresh with each chunk would write this transaction twice. With 999
    // lines the numbers run from NC-0 to NC-332, so it is absent there.
    QCOMPARE(text.count("<TransactionID>NC-416</TransactionID>"), lines == 2500 ? 1 : 0);
    // Whole transactions, balanced and counted: the validator accepts the file. An empty ledger
    // has no journal, which the schema would refuse without transactions.
    QVERIFY2(valid, readFile(file + QStringLiteral(".err.txt")).left(2000).constData());
    // The Journal element opens only when there is a transaction to put into it.
    QCOMPARE(text.count("\t\t<Journal>\r\n"), lines > 0 ? 1 : 0);
    // With no journal, the closing tag has to follow directly after the last total.
    if (lines == 0)
        QVERIFY(text.contains("\t\t<TotalCredit>0</TotalCredit>\r\n\t</GeneralLedgerEntries>\r\n"));
}

// Invoice and payment lines arrive in blocks of 2,000; a document whose lines fall into two
// blocks stays one element.
void tst_XMLGenerator::documentLinesInParts()
{
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    const int id = buildTinyDeclaration(con);
    // Binds the declaration's number, which both statements take as :Id406. The texts also contain
    // casts such as ::text, which must not be taken for parameters.
    const auto run = [&](const char *sql) {
        Query q(con, QString::fromLatin1(sql));
        q.setParamValue(QStringLiteral("Id406"), id);
        q.exec();
    };
    // 4,500 more sale lines, three an invoice, and 2,500 more payment lines, two a payment.
    run("insert into saft.d406_SaleInvoiceDetail (Id406, IdSpatiu, IdDocument, IdPartener, IdElemDocument, IdAccountingNote,"
        " InvoiceNo, AccountID, InvoiceDate, InvoiceType, SelfBillingIndicator, GLPostingDate, LineNumber, GoodsServicesID,"
        " ProductCode, ProductDescription, Quantity, InvoiceUOM, UnitPrice, TaxPointDate, Description,"
        " InvoiceLineAmount_Amount, InvoiceLineAmount_CurrencyCode, InvoiceLineAmount_CurrencyAmount, DebitCreditIndicator,"
        " TaxInfo_TaxType, TaxInfo_TaxCode, TaxInfo_TaxPercentage, TaxInfo_TaxBase, TaxInfo_TaxAmount_Amount,"
        " TaxInfo_TaxAmount_CurrencyCode, TaxInfo_TaxAmount_CurrencyAmount, TaxInfo_TaxDeclarationPeriod)"
        " select Id406, IdSpatiu, 1000 + g / 3, IdPartener, g, IdAccountingNote, 'F-' || (1000 + g / 3), AccountID,"
        " InvoiceDate, InvoiceType, SelfBillingIndicator, GLPostingDate, (g % 3 + 1)::text, GoodsServicesID, ProductCode,"
        " ProductDescription, Quantity, InvoiceUOM, UnitPrice, TaxPointDate, Description, InvoiceLineAmount_Amount,"
        " InvoiceLineAmount_CurrencyCode, InvoiceLineAmount_CurrencyAmount, DebitCreditIndicator, TaxInfo_TaxType,"
        " TaxInfo_TaxCode, TaxInfo_TaxPercentage, TaxInfo_TaxBase, TaxInfo_TaxAmount_Amount,"
        " TaxInfo_TaxAmount_CurrencyCode, TaxInfo_TaxAmount_CurrencyAmount, TaxInfo_TaxDeclarationPeriod"
        " from saft.d406_SaleInvoiceDetail, generate_series(0, 4499) g where Id406 = :Id406 and IdElemDocument = 1");
    run("insert into saft.d406_PaymentDetail (Id406, Id406PaymentDetail, PaymentRefNo, Period, PeriodYear, TransactionID,"
        " TransactionDate, PaymentMethod, Description, SystemID, Line_LineNumber, Line_AccountID, Line_CustomerID,"
        " Line_DebitCreditIndicator, Line_PaymentLineAmount_Amount, Line_PaymentLineAmount_CurrencyCode,"
        " Line_PaymentLineAmount_CurrencyAmount)"
        " select Id406, 20000 + g, PaymentRefNo, Period, PeriodYear, 'P-' || (1000 + g / 2), TransactionDate, PaymentMethod,"
        " Description, SystemID, (g % 2 + 1)::text, Line_AccountID, Line_CustomerID, Line_DebitCreditIndicator,"
        " Line_PaymentLineAmount_Amount, Line_PaymentLineAmount_CurrencyCode, Line_PaymentLineAmount_CurrencyAmount"
        " from saft.d406_PaymentDetail, generate_series(0, 2499) g where Id406 = :Id406 and Id406PaymentDetail = 9800");
    UncheckedSource source(con, id);
    RecordingProgress progress;
    TXMLGenerator gen(source, progress);
    const QString file = m_dir.filePath(QStringLiteral("parts.xml"));
    gen.WriteFile(file);
    const QByteArray text = readFile(file);

    // The one invoice of the small declaration plus 4,500 / 3 new ones. An invoice opened again at
    // the start of a block would raise this count, and a lost closing tag would show in the next
    // one.
    QCOMPARE(text.count("\t\t\t<Invoice>\r\n"), 1 + 1500);
    QCOMPARE(text.count("\t\t\t</Invoice>\r\n"), 1 + 1500);
    // Two original lines plus the new ones: none may be dropped or repeated where one block
    // follows another.
    QCOMPARE(text.count("\t\t\t\t<InvoiceLine>\r\n"), 2 + 4500);
    QCOMPARE(text.count("<InvoiceNo>F-1666</InvoiceNo>"), 1);   // lines 1,999 to 2,001: across the border
    // The original payment plus 2,500 / 2 new ones; the count of payment lines below checks that
    // their contents are complete as well.
    QCOMPARE(text.count("\t\t<Payment>\r\n"), 1 + 1250);
    QCOMPARE(text.count("\t\t\t<PaymentLine>\r\n"), 1 + 2500);
    QCOMPARE(text.count("<TransactionID>P-1999</TransactionID>"), 1);   // lines 2,000 and 2,001
}

void tst_XMLGenerator::failureKeepsThePreviousFile_data()
{
    // Chooses the source: true lets the server's validation refuse the data, false skips it so
    // that the failure comes out of the writing itself.
    QTest::addColumn<bool>("serverValidation");
    QTest::addColumn<QString>("breakSql");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("headerError");   // what the validation tells the user
    // The user sees a general error in the progress window, while the actual reason is stored in
    // the declaration's header. The two are therefore expected separately.
    QTest::newRow("server validation refuses") << true
                                               << QStringLiteral("update saft.d406_Header set DefaultCurrencyCode = 'XYZ'")
                                               << QStringLiteral("EROARE: Aveti erori de validare!")
                                               << QStringLiteral("Moneda implicita necunoscuta");
    // Removes the ledger's head record, which marks the data as never brought. The next row leaves
    // that record and removes only the transactions, and the validation must tell the two states
    // apart.
    QTest::newRow("data never brought") << true << QStringLiteral("delete from saft.d406GL")
                                        << QStringLiteral("EROARE: Aveti erori de validare!")
                                        << QStringLiteral("Datele declaratiei nu au fost aduse: registrul jurnal, facturile "
                                                          "si platile lipsesc");
    QTest::newRow("empty ledger") << true << QStringLiteral("delete from saft.d406GL_JournalTransaction")
                                  << QStringLiteral("EROARE: Aveti erori de validare!")
                                  << QStringLiteral("Registrul jurnal nu are nicio nota contabila in perioada declaratiei");
    // Just the prefix is expected because the rest of the text comes from the database. No
    // validation has run, so no reason is looked for in the header.
    QTest::newRow("database error while writing") << false << QStringLiteral("drop table saft.d406_PaymentDetail cascade")
                                                  << QStringLiteral("EROARE: ") << QString();
}

// A failed export leaves the last good file as it was and no verdict beside it.
void tst_XMLGenerator::failureKeepsThePreviousFile()
{
    QFETCH(bool, serverValidation);
    QFETCH(QString, breakSql);
    QFETCH(QString, error);
    QFETCH(QString, headerError);
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    const int id = buildTinyDeclaration(con);
    // The damage is done after the declaration has been built, so everything apart from the broken
    // part is complete.
    db.ownerExecute(breakSql);
    D406SaftSource checked(con, id);
    UncheckedSource unchecked(con, id);
    RecordingProgress progress;
    ScriptedMessages messages;   // the validator's verdict must not be shown
    // The cast makes the choice a reference to the common base. The chosen object itself is passed
    // on without a copy, and its own validateData is the one that runs.
    TXMLGenerator gen(serverValidation ? static_cast<D406XmlSource &>(checked) : unchecked, progress);
    // A directory of its own is needed because its listing is compared below, and the shared one
    // may hold exports of other tests.
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("failed-XXXXXX")));
    const QString file = dir.filePath(QStringLiteral("D406.xml"));
    {
        // Puts an earlier export and its verdict in place. The scope closes both files, so their
        // contents are on disk and no handle is open when the generator works on the same names.
        QFile previous(file), verdict(file + QStringLiteral(".err.txt"));
        QVERIFY(previous.open(QIODevice::WriteOnly) && verdict.open(QIODevice::WriteOnly));
        previous.write("<previous export/>");
        verdict.write("ok\r\n");
    }
    // Starts as true, so the check below passes only if GenerateFile sets it to false itself.
    bool valid = true;
    QVERIFY(!gen.GenerateFile(file, valid));
    QVERIFY(!valid);

    // Guards the call to last(), which must not be made on an empty list.
    QVERIFY(!progress.steps.isEmpty());
    const RecordingProgress::Step last = progress.steps.last();
    // Compares only the beginning, since a database error carries its own text after the prefix;
    // on a mismatch the full text is printed.
    QVERIFY2(last.text.startsWith(error), qPrintable(last.text));
    // The error is shown with the bar at 50, wherever the failure came from.
    QCOMPARE(last.position, 50);
    // The OK button is enabled and the window is not closed for the user, so the error stays
    // readable until it is dismissed.
    QVERIFY(last.enableOk);
    QCOMPARE(progress.closed, 0);
    // There is no finished file to judge, so no verdict message may appear.
    QVERIFY(messages.shown().isEmpty());
    // Holds only if the export does not touch the target before it has succeeded, even when the
    // error comes in the middle of the writing.
    QCOMPARE(readFile(file), QByteArray("<previous export/>"));
    // The old verdict has to go even though the old export stays, and no partly written file may
    // be left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("D406.xml")});
    if (!headerError.isEmpty()) {
        // Read through the connection the export used, so this also shows that the reason was
        // stored despite the refusal and that the connection still works afterwards.
        Query h(con, QStringLiteral("select Error from saft.d406_Header where Id406 = :Id406"));
        h.setParamValue(QStringLiteral("Id406"), id);
        h.open();
        // The column may hold more than this one message, so the text is searched for rather than
        // compared as a whole.
        QVERIFY2(h.value(0).toString().contains(headerError), qPrintable(h.value(0).toString()));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed; the recording progress and the
// scripted messages take the place of windows. The moc file is included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_XMLGenerator)
#include "tst_XMLGenerator.moc"
