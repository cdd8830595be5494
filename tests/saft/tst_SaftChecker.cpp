/*
 * Tests the D406 checker program and DukValidator, the class that runs a validator and shows its
 * verdict. initTestCase generates one small valid declaration and keeps its bytes in m_good; the
 * checker cases change one passage in a copy and run the checker on it as a separate process. The
 * findings arrive beside the input in a file ending in .err.txt, which holds either "ok" or one
 * error a line. The remaining tests cover how the first line of that file is read, which messages
 * the user sees, and how an installed Java validator is preferred to the built checker.
 */
#include "Connection.h"
#include "D406SaftSource.h"
#include "DukValidator.h"
#include "SaftFixtures.h"
#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "XMLGenerator.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace SaftFixtures;

namespace {

// Turns the source's own data check into a no-op, so that the generator writes the tiny
// declaration whatever that check would say, and the verdict is left to the checker.
class UncheckedSource : public D406SaftSource
{
public:
    using D406SaftSource::D406SaftSource;
    void validateData() override {}
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Without the Text flag no line endings are converted, so the \r\n in the test cases reaches
    // the file as it is. Truncate drops the remains of a longer earlier file.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// 1-based number of the line holding the first occurrence of `text`.
int lineOf(const QByteArray &file, const QByteArray &text)
{
    const qsizetype at = file.indexOf(text);
    return at < 0 ? -1 : int(file.left(at).count('\n')) + 1;
}

} // namespace

class tst_SaftChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checker_data();
    void checker();
    void resultFirstLine_data();
    void resultFirstLine();
    void validatorShowsTheVerdict();
    void realValidatorTakesPrecedence();

private:
    QTemporaryDir m_dir;
    QByteArray m_good;   // a small declaration that passes
};

// The database serves only to generate the file, so it is local, with the connection declared
// after it and therefore closed first. The later tests need nothing but the bytes in m_good.
void tst_SaftChecker::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("DECLARATII_SAFT_SCHEMAS", schemaDir().toLocal8Bit());
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    const int id = buildTinyDeclaration(con);
    UncheckedSource source(con, id);
    RecordingProgress progress;
    TXMLGenerator gen(source, progress);
    const QString file = m_dir.filePath(QStringLiteral("good.xml"));
    gen.WriteFile(file);
    m_good = readFile(file);
    QVERIFY(!m_good.isEmpty());
}

// Each row replaces the first occurrence of "from" by "to" and names the finding expected. An
// empty message means that the file must still pass, and an empty errorAt leaves the line number
// unchecked. Where a text occurs in several places, tabs or the element after it pick the right
// one, so the rows depend on the generator's exact indentation and line ends.
void tst_SaftChecker::checker_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("errorAt");   // the line of the error is that of this text
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    QTest::newRow("passes") << QByteArray() << QByteArray() << QByteArray() << QString() << QString();
    QTest::newRow("test namespace passes") << QByteArray("xmlns=\"mfp:anaf:dgti:d406:declaratie:v1\"")
                                           << QByteArray("xmlns=\"mfp:anaf:dgti:d406t:declaratie:v1\"") << QByteArray()
                                           << QString() << QString();
    QTest::newRow("value outside the list") << QByteArray("<AccountType>Pasiv</AccountType>")
                                            << QByteArray("<AccountType>Pasive</AccountType>")
                                            << QByteArray("<AccountType>Pasive</AccountType>")
                                            << "/AuditFile/MasterFiles/GeneralLedgerAccounts/Account/AccountType"
                                            << "Pasive";
    QTest::newRow("misspelt element") << QByteArray("TotalSegmentsInsequence>") << QByteArray("TotalSegmentsInSequence>")
                                      << QByteArray("<TotalSegmentsInSequence>") << "/AuditFile/Header/TotalSegmentsInSequence"
                                      << "not expected";
    QTest::newRow("too many decimals") << QByteArray("<Amount>10.5</Amount>") << QByteArray("<Amount>10.555</Amount>")
                                       << QByteArray("<Amount>10.555</Amount>")
                                       << "/AuditFile/GeneralLedgerEntries/Journal/Transaction/TransactionLine/DebitAmount/Amount"
                                       << "fractionDigits";
    // The amount now starts on one line and ends on the next, and the error is expected on the
    // line where it ends. In the message the line break before 10.555 appears as a single blank.
    QTest::newRow("value over lines") << QByteArray("<Amount>10.5</Amount>") << QByteArray("<Amount>\r\n10.555</Amount>")
                                      << QByteArray("10.555</Amount>")
                                      << "/AuditFile/GeneralLedgerEntries/Journal/Transaction/TransactionLine/DebitAmount/Amount"
                                      << "The value ' 10.555' has more fractional digits";
    // Renames the account in the master files only. The ledger line still says 5121 and is the
    // place reported, so errorAt carries that line's five tabs.
    QTest::newRow("ledger account missing from master files")
        << QByteArray("<AccountID>5121</AccountID>\r\n\t\t\t\t<AccountDescription>")
        << QByteArray("<AccountID>5122</AccountID>\r\n\t\t\t\t<AccountDescription>")
        << QByteArray("\t\t\t\t\t<AccountID>5121</AccountID>")
        << "/AuditFile/GeneralLedgerEntries/Journal/Transaction/TransactionLine/AccountID"
        << "Contul 5121 nu exista in MasterFiles";
    // Again the master entry changes and the reference to it is reported. The element that
    // follows, AccountID or SupplierID, tells the two places apart.
    QTest::newRow("customer missing from master files")
        << QByteArray("\t\t\t\t<CustomerID>00111222</CustomerID>\r\n\t\t\t\t<AccountID>")
        << QByteArray("\t\t\t\t<CustomerID>00111223</CustomerID>\r\n\t\t\t\t<AccountID>")
        << QByteArray("\t\t\t\t<CustomerID>00111222</CustomerID>\r\n\t\t\t\t<SupplierID>")
        << "/AuditFile/GeneralLedgerEntries/Journal/Transaction/CustomerID"
        << "Clientul 00111222 nu exista in MasterFiles";
    QTest::newRow("supplier missing from master files")
        << QByteArray("<SupplierID>01DE123</SupplierID>") << QByteArray("<SupplierID>01DE124</SupplierID>")
        << QByteArray() << QString() << QString();   // nothing refers to it: still passes
    // The lines add up to 21, so a header total of 22 does not match; the message gives both with
    // two decimals.
    QTest::newRow("header debit differs from the lines") << QByteArray("<TotalDebit>21</TotalDebit>")
                                                         << QByteArray("<TotalDebit>22</TotalDebit>")
                                                         << QByteArray("<TotalDebit>22</TotalDebit>")
                                                         << "/AuditFile/GeneralLedgerEntries/TotalDebit"
                                                         << "TotalDebit 22.00 difera de suma liniilor 21.00";
    QTest::newRow("entry count differs") << QByteArray("\t\t<NumberOfEntries>2</NumberOfEntries>")
                                         << QByteArray("\t\t<NumberOfEntries>3</NumberOfEntries>")
                                         << QByteArray("<NumberOfEntries>3</NumberOfEntries>")
                                         << "/AuditFile/GeneralLedgerEntries/NumberOfEntries"
                                         << "NumberOfEntries 3 difera de numarul tranzactiilor 2";
    // Lowering one credit from 10.5 to 10.4 takes the credit total from 21.00 to 20.90, while the
    // debits stay at 21.00. The finding is about sums, so no particular line is expected.
    QTest::newRow("debit differs from credit")
        << QByteArray("<CreditAmount>\r\n\t\t\t\t\t\t<Amount>10.5</Amount>")
        << QByteArray("<CreditAmount>\r\n\t\t\t\t\t\t<Amount>10.4</Amount>") << QByteArray()
        << "/AuditFile/GeneralLedgerEntries" << "totalul debitelor (21.00) difera de totalul creditelor (20.90)";
    // Gives account 5121 the number 401, which the list already has. The start of the description
    // picks out which of the two entries should be reported.
    QTest::newRow("account listed twice")
        << QByteArray("<AccountID>5121</AccountID>\r\n\t\t\t\t<AccountDescription>")
        << QByteArray("<AccountID>401</AccountID>\r\n\t\t\t\t<AccountDescription>")
        << QByteArray("<AccountID>401</AccountID>\r\n\t\t\t\t<AccountDescription>Conturi")
        << "/AuditFile/MasterFiles/GeneralLedgerAccounts/Account/AccountID"
        << "Contul 401 apare de mai multe ori in MasterFiles";
    // Opening 1000 plus movement -21 gives 979, the value in the good file, so 980 is one too
    // many.
    QTest::newRow("closing differs from opening plus movement")
        << QByteArray("<ClosingDebitBalance>979</ClosingDebitBalance>")
        << QByteArray("<ClosingDebitBalance>980</ClosingDebitBalance>")
        << QByteArray("<AccountID>5121</AccountID>\r\n\t\t\t\t<AccountDescription>")
        << "/AuditFile/MasterFiles/GeneralLedgerAccounts/Account"
        << "Contul 5121: sold initial 1000.00 plus rulaj -21.00 difera de sold final 980.00";
    // Here the reference is changed and not the master entry, so the changed line itself is
    // reported.
    QTest::newRow("invoice line account missing from master files")
        << QByteArray("\t\t\t\t\t<AccountID>4111</AccountID>\r\n\t\t\t\t\t<GoodsServicesID>")
        << QByteArray("\t\t\t\t\t<AccountID>4119</AccountID>\r\n\t\t\t\t\t<GoodsServicesID>")
        << QByteArray("<AccountID>4119</AccountID>")
        << "/AuditFile/SourceDocuments/SalesInvoices/Invoice/InvoiceLine/AccountID"
        << "Contul 4119 nu exista in MasterFiles";
    QTest::newRow("payment line account missing from master files")
        << QByteArray("<LineNumber>1</LineNumber>\r\n\t\t\t\t<AccountID>5121</AccountID>")
        << QByteArray("<LineNumber>1</LineNumber>\r\n\t\t\t\t<AccountID>5129</AccountID>")
        << QByteArray("<AccountID>5129</AccountID>")
        << "/AuditFile/SourceDocuments/Payments/Payment/PaymentLine/AccountID"
        << "Contul 5129 nu exista in MasterFiles";
    // Account 401 exists in the master files, so the error is not a missing account but the wrong
    // kind of account for a sale.
    QTest::newRow("sale invoice on the suppliers' account")
        << QByteArray("\t\t\t\t<AccountID>4111</AccountID>\r\n\t\t\t\t<InvoiceDate>")
        << QByteArray("\t\t\t\t<AccountID>401</AccountID>\r\n\t\t\t\t<InvoiceDate>")
        << QByteArray("\t\t\t\t<AccountID>401</AccountID>\r\n\t\t\t\t<InvoiceDate>")
        << "/AuditFile/SourceDocuments/SalesInvoices/Invoice/AccountID"
        << "Contul 401 al facturii de vanzare nu este un cont de clienti";
    // The code has five tabs before it in the tax table and six on the invoice line. Five tabs
    // also match inside six, so the replacement hits the table only because the table comes first
    // in the file.
    QTest::newRow("tax code missing from the tax table")
        << QByteArray("\t\t\t\t\t<TaxCode>310313</TaxCode>") << QByteArray("\t\t\t\t\t<TaxCode>310399</TaxCode>")
        << QByteArray("\t\t\t\t\t\t<TaxCode>310313</TaxCode>")
        << "/AuditFile/SourceDocuments/SalesInvoices/Invoice/InvoiceLine/TaxInformation/TaxCode"
        << "Codul de taxa 310313 (tip 300) nu exista in TaxTable";
    QTest::newRow("product missing from master files")
        << QByteArray("<ProductCode>P2</ProductCode>\r\n\t\t\t\t<GoodsServicesID>")
        << QByteArray("<ProductCode>P3</ProductCode>\r\n\t\t\t\t<GoodsServicesID>")
        << QByteArray("\t\t\t\t\t<ProductCode>P2</ProductCode>")
        << "/AuditFile/SourceDocuments/SalesInvoices/Invoice/InvoiceLine/ProductCode"
        << "Produsul P2 nu exista in MasterFiles";
    // Only the entry in the unit table is renamed; the product still gives H87 as its base unit
    // and is reported.
    QTest::newRow("unit missing from the unit table")
        << QByteArray("<UnitOfMeasure>H87</UnitOfMeasure>") << QByteArray("<UnitOfMeasure>XYZ</UnitOfMeasure>")
        << QByteArray("<UOMBase>H87</UOMBase>") << "/AuditFile/MasterFiles/Products/Product/UOMBase"
        << "Unitatea de masura H87 nu exista in UOMTable";
    QTest::newRow("account 0 on a ledger line")
        << QByteArray("\t\t\t\t\t<AccountID>5121</AccountID>") << QByteArray("\t\t\t\t\t<AccountID>0</AccountID>")
        << QByteArray("\t\t\t\t\t<AccountID>0</AccountID>")
        << "/AuditFile/GeneralLedgerEntries/Journal/Transaction/TransactionLine/AccountID"
        << "Contul 0 nu exista in MasterFiles";
    // Each master file's identifier once: its entry written a second time.
    const struct
    {
        // "list" is the closing tag of the whole list and "entry" the opening tag of one entry.
        // Their tabs must match the generated file exactly.
        const char *tag, *list, *entry, *path, *message;
    } twice[] = {
        {"customer listed twice", "\t\t</Customers>", "\t\t\t<Customer>", "/AuditFile/MasterFiles/Customers/Customer/CustomerID",
         "Clientul 00111222 apare de mai multe ori in MasterFiles"},
        {"supplier listed twice", "\t\t</Suppliers>", "\t\t\t<Supplier>", "/AuditFile/MasterFiles/Suppliers/Supplier/SupplierID",
         "Furnizorul 01DE123 apare de mai multe ori in MasterFiles"},
        {"product listed twice", "\t\t</Products>", "\t\t\t<Product>", "/AuditFile/MasterFiles/Products/Product/ProductCode",
         "Produsul P1 apare de mai multe ori in MasterFiles"},
        {"unit listed twice", "\t\t</UOMTable>", "\t\t\t<UOMTableEntry>",
         "/AuditFile/MasterFiles/UOMTable/UOMTableEntry/UnitOfMeasure", "Unitatea de masura H87 apare de mai multe ori in MasterFiles"},
        {"tax code listed twice", "\t\t</TaxTable>", "\t\t\t<TaxTableEntry>",
         "/AuditFile/MasterFiles/TaxTable/TaxTableEntry/TaxCodeDetails/TaxCode", "apare de mai multe ori in TaxTable"},
    };
    for (const auto &t : twice) {
        const QByteArray entry(t.entry);
        // The end of the entry is derived from its start: "\t\t\t<Product>" becomes
        // "\t\t\t</Product>".
        const QByteArray first = fragment(m_good, entry, QByteArray(entry).replace("<", "</"));
        const QByteArray list = QByteArray(t.list) + "\r\n";
        // Puts the copy just before the closing tag of the list: products P1 and P2 become P1, P2,
        // P1, hence the message about P1.
        QTest::newRow(t.tag) << list << first + list << QByteArray() << QString::fromLatin1(t.path)
                             << QString::fromLatin1(t.message);
    }
    // The file stops inside a closing tag. Only "Linia " is expected, so the wording of the
    // parser's own message is left open.
    QTest::newRow("cut short") << QByteArray("\t</SourceDocuments>\r\n</AuditFile>\r\n") << QByteArray("\t</Source")
                               << QByteArray() << QString() << QString("Linia ");
}

// Findings beyond the expected one are allowed, since one change can break several rules: renaming
// 5121 to 401 lists 401 twice and also leaves the ledger's 5121 without a master entry.
void tst_SaftChecker::checker()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, errorAt);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QByteArray text = m_good;
    if (!from.isEmpty()) {
        // Stops the case if the generated file no longer contains the passage; otherwise the
        // unchanged file would be checked.
        QVERIFY(text.contains(from));
        text.replace(text.indexOf(from), from.size(), to);
    }
    // The row's tag goes into the file name, so no case reads the result of another. A new tag
    // must therefore be unique and usable in a file name.
    const QString file = m_dir.filePath(QStringLiteral("case %1.xml").arg(QTest::currentDataTag()));
    writeFile(file, text);

    QProcess p;
    p.start(checkerPath(), {QStringLiteral("-v"), QStringLiteral("D406"), file, QStringLiteral("--schemas"), schemaDir()});
    QVERIFY(p.waitForFinished(60000));
    const QString result = QString::fromUtf8(readFile(file + QStringLiteral(".err.txt")));
    const bool passes = message.isEmpty();
    // The exit code and the first line of the result must agree: 0 with "ok", 1 with errors.
    QCOMPARE(p.exitCode(), passes ? 0 : 1);
    QCOMPARE(DukValidator::isPassed(result.toUtf8()), passes);
    if (passes) {
        QCOMPARE(result, QStringLiteral("ok\r\n"));
        return;
    }
    QString expected = path.isEmpty() ? message : QStringLiteral(": %1: ").arg(path);
    if (!errorAt.isEmpty())
        expected = QStringLiteral("Linia %1").arg(lineOf(text, errorAt)) + expected;
    QVERIFY2(result.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + result));
    QVERIFY2(result.contains(message), qPrintable(result));
    for (const QString &line : result.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(QStringLiteral("Linia ")), qPrintable(result));   // one error a line
}

// The rows fix the rule for a pass: the first line is exactly "ok" in small letters, ended by CR
// LF, LF or the end of the text. Whatever follows does not count, not even an "ok" on a later
// line.
void tst_SaftChecker::resultFirstLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("passed");
    QTest::newRow("ok alone") << QByteArray("ok") << true;
    QTest::newRow("ok, CR LF and more") << QByteArray("ok\r\nnotes") << true;
    QTest::newRow("ok, LF") << QByteArray("ok\n") << true;
    QTest::newRow("capitals") << QByteArray("OK\r\n") << false;
    QTest::newRow("blank before") << QByteArray(" ok\r\n") << false;
    QTest::newRow("longer word") << QByteArray("okay\r\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("ok on a later line") << QByteArray("Linia 3: eroare\r\nok\r\n") << false;
}

void tst_SaftChecker::resultFirstLine()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, passed);
    QCOMPARE(DukValidator::isPassed(text), passed);
}

void tst_SaftChecker::validatorShowsTheVerdict()
{
    const DukValidator validator(programDir());
    // With a jar in place validate() would run that one, as realValidatorTakesPrecedence shows,
    // and the built checker would go untested here.
    QVERIFY(!QFile::exists(validator.jarPath()));

    const QString good = m_dir.filePath(QStringLiteral("verdict good.xml"));
    writeFile(good, m_good);
    {
        // Each block has its own script and record, so the messages checked belong to a single
        // call of validate().
        ScriptedMessages messages({MrResult::OK});
        QVERIFY(validator.validate(good));
        QCOMPARE(messages.messages(), QStringList{QStringLiteral("Fisierul a fost validat si nu contine erori.")});
        QCOMPARE(messages.shown().first().type, MsgDlgType::Information);
    }

    // A verdict left over from an earlier run must not pass for a broken file.
    const QString bad = m_dir.filePath(QStringLiteral("verdict bad.xml"));
    QByteArray broken = m_good;
    broken.replace("<AccountType>Pasiv</AccountType>", "<AccountType>X</AccountType>");
    writeFile(bad, broken);
    writeFile(bad + QStringLiteral(".err.txt"), "ok\r\n");
    {
        ScriptedMessages messages({MrResult::OK});
        QVERIFY(!validator.validate(bad));
        QCOMPARE(messages.shown().size(), 1);
        const QString shown = messages.messages().first();
        // The backslashes are doubled, so the expected text holds the characters \n\r themselves
        // and not a line break.
        QVERIFY(shown.startsWith(QStringLiteral("Fisierul a fost validat si contine erorile.\\n\\rLinia ")));
        QVERIFY(shown.contains(QStringLiteral("/AuditFile/MasterFiles/GeneralLedgerAccounts/Account/AccountType")));
        QCOMPARE(messages.shown().first().type, MsgDlgType::Error);
    }

    // No validator at all: no verdict, not valid.
    {
        QTemporaryDir empty;
        ScriptedMessages messages({MrResult::OK});
        // The file is the good one, so the refusal is due to the empty directory alone. The user
        // still gets one message.
        QVERIFY(!DukValidator(empty.path()).validate(good));
        QCOMPARE(messages.shown().size(), 1);
    }
}

// With DUKIntegrator.jar installed the program runs it, with the same arguments, through java.
void tst_SaftChecker::realValidatorTakesPrecedence()
{
    // The test compiles and packs a small Java program of its own; without both tools it is
    // skipped and does not fail.
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("jar")).isEmpty())
        QSKIP("no Java compiler here");
    QTemporaryDir program;
    const QString src = program.filePath(QStringLiteral("Main.java"));
    // Writes "ok" and the arguments it got into the result file.
    writeFile(src, "import java.nio.file.*;\n"
                   "public class Main { public static void main(String[] a) throws Exception {\n"
                   "  Files.writeString(Path.of(a[2] + \".err.txt\"), \"ok\\r\\n\" + String.join(\"|\", a));\n"
                   "} }\n");
    QVERIFY(QDir().mkpath(program.filePath(QStringLiteral("DUK/DUK"))));
    QCOMPARE(QProcess::execute(QStringLiteral("javac"), {QStringLiteral("-d"), program.path(), src}), 0);
    // The letters cfe stand for create, archive file and entry class, in the order of the
    // arguments after them. The entry class lets the jar be started without naming a class, and -C
    // puts Main.class at the top of the archive.
    QCOMPARE(QProcess::execute(QStringLiteral("jar"), {QStringLiteral("cfe"), program.filePath(QStringLiteral("DUK/DUK/DUKIntegrator.jar")),
                                                       QStringLiteral("Main"), QStringLiteral("-C"), program.path(),
                                                       QStringLiteral("Main.class")}), 0);

    // The blank in the name shows whether the path arrives as one argument; split there, a[2]
    // would name another file.
    const QString file = m_dir.filePath(QStringLiteral("with blanks.xml"));
    // This is not well-formed XML, so a positive verdict can only come from the Java program,
    // which answers "ok" to whatever it is given.
    writeFile(file, "<broken");
    ScriptedMessages messages({MrResult::OK});
    QVERIFY(DukValidator(program.path()).validate(file));
    // Compares the whole result, so an extra argument or a relative path would fail the test.
    QCOMPARE(readFile(file + QStringLiteral(".err.txt")),
             QByteArray("ok\r\n-v|D406|") + QFileInfo(file).absoluteFilePath().toUtf8());
}

// Creates no GUI application, so no real dialog can be shown; a test that leads to a message needs
// a ScriptedMessages in scope to answer it.
QTEST_GUILESS_MAIN(tst_SaftChecker)
#include "tst_SaftChecker.moc"
