/*
 * Renders a sixty-row data set through an XML layout and checks where the pages break, what the
 * totals are and which layouts are refused. The tests share fill() for the data; two of them also
 * share the Layout text, parsed by TReportLayout and handed with the data set to TLayoutRenderer.
 * One test writes a PDF and reads its pages back as text, one expects an exception with a given
 * message, and one paints the first page into an image and looks for ink.
 */
#include "ClientDataSet.h"
#include "QirException.h"
#include "ReportLayout.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Three accounts of twenty rows; the amount of row i is i x 1.25.
void fill(TClientDataSet &ds)
{
    // The fields have to be added before CreateDataSet, and rows can be appended only after it.
    ds.AddField(QStringLiteral("Cont"), FieldType::Text, 20);
    ds.AddField(QStringLiteral("Text"), FieldType::Text, 100);
    ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
    ds.CreateDataSet();
    for (int i = 1; i <= 60; ++i) {
        ds.Append();
        // Integer division makes blocks of twenty: row 20 gives 19 / 20 + 1 = 1, row 21 gives 20 /
        // 20 + 1 = 2. The rows of an account stay together, so the field forms three groups.
        ds.FieldByName(QStringLiteral("Cont"))->SetValue(QStringLiteral("Cont %1").arg((i - 1) / 20 + 1));
        ds.FieldByName(QStringLiteral("Text"))->SetValue(QStringLiteral("Rand %1 O'Neil & <Sons> ș ț").arg(i));
        // Multiples of 1.25 are exact with two decimals, so the expected totals carry no rounding.
        // Row 23, for one, becomes "28.75".
        ds.FieldByName(QStringLiteral("Suma"))->SetValue(QVariant::fromValue(*Decimal::parse(QString::number(i * 1.25, 'f', 2))));
        ds.Post();
    }
}

// Ten-millimetre bands: 26 fit between the page header and the page footer of an A4 page.
const QByteArray Layout = R"(<layout margin="10" size="9">
  <pageHeader height="7"><text x="0" w="60" bold="1">Antet</text></pageHeader>
  <group field="Cont">
    <groupHeader height="10"><text x="0" w="20">Grup</text><field name="Cont" x="20" w="40"/></groupHeader>
    <groupFooter height="10"><text x="0" w="40">Total grup</text><sum name="Suma" x="100" w="50" align="right"/>
      <count x="160" w="20"/></groupFooter>
  </group>
  <detail height="10"><field name="Text" x="0" w="90"/><field name="Suma" x="100" w="50" align="right" format="#,##0.00"/></detail>
  <summary height="10"><text x="0" w="40">Total general</text><sum name="Suma" x="100" w="50" align="right"/></summary>
  <pageFooter height="7"><text x="0" w="180" align="right">Pagina {page} din {pages}</text></pageFooter>
</layout>)";

// Returns the text of one page, counted from 1. The -layout option keeps a label and its amount on
// one line, which the patterns for the totals need. If the tool fails the result is an empty
// string, so a page needs a positive check beside any check that a text is absent.
QString pageText(const QString &pdf, int page)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

// The layout renderer checked through the PDF it writes, read back with pdftotext.
class tst_ReportLayout : public QObject
{
    Q_OBJECT
private slots:
    void pagesGroupTotalsAndValuesThroughThePdf();
    void badLayoutsAreRefusedWithAMessage_data();
    void badLayoutsAreRefusedWithAMessage();
    void firstPageIsReadyBeforeTheRest();
};

void tst_ReportLayout::pagesGroupTotalsAndValuesThroughThePdf()
{
    // The tool is external to the build, so its absence skips this test and leaves the others
    // running.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    TClientDataSet ds;
    fill(ds);
    const TReportLayout layout = TReportLayout::Parse(Layout);
    TLayoutRenderer r(layout, ds);
    r.Check();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("raport.pdf"));
    r.WritePdf(pdf);
    // A page has 297 - 20 - 14 = 263 mm for bands, so 26 of them. The data makes 60 rows, 3 group
    // headers, 3 group footers and 1 summary, 67 bands in all, which fill 26 + 26 + 15.
    QCOMPARE(r.PageCount(), 3);
    const QString p1 = pageText(pdf, 1), p2 = pageText(pdf, 2), p3 = pageText(pdf, 3);
    QVERIFY(p1.contains(QStringLiteral("Pagina 1 din 3")));
    // Page 1 holds a header, rows 1 to 20, a footer, the second header and rows 21 to 23: 26
    // bands, so row 24 moves on.
    QVERIFY(p1.contains(QStringLiteral("Rand 23 O'Neil & <Sons> ș ț")));
    QVERIFY(!p1.contains(QStringLiteral("Rand 24 ")));
    // Page 2 takes rows 24 to 40, a footer, a header and rows 41 to 47, again 26 bands.
    QVERIFY(p2.contains(QStringLiteral("Rand 47 ")));
    QVERIFY(p3.contains(QStringLiteral("Rand 48 ")));
    // Group totals where each group ends, and the grand total on the last page.
    QVERIFY2(p1.contains(QRegularExpression(QStringLiteral("Total grup\\s+262.50\\s+20"))), qPrintable(p1));
    // Rows 21 to 40 add up to 610, and 610 x 1.25 = 762.50. The total starts afresh in each group;
    // the 20 after it is the group's row count.
    QVERIFY(p2.contains(QRegularExpression(QStringLiteral("Total grup\\s+762.50\\s+20"))));
    QVERIFY(p3.contains(QRegularExpression(QStringLiteral("Total grup\\s+1 262.50\\s+20"))));
    // The summary covers all rows: 1830 x 1.25 = 2287.50, with a space between the thousands and
    // the rest.
    QVERIFY(p3.contains(QRegularExpression(QStringLiteral("Total general\\s+2 287.50"))));
    QVERIFY(p2.contains(QStringLiteral("Antet")));
    QVERIFY(p2.contains(QRegularExpression(QStringLiteral("Rand 40 .*50.00"))));   // row 40 with its format
}

void tst_ReportLayout::badLayoutsAreRefusedWithAMessage_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("message");
    QTest::newRow("not xml") << QByteArray("<layout><detail>") << QStringLiteral("nu este valida");
    QTest::newRow("no detail") << QByteArray("<layout/>") << QStringLiteral("lipseste banda <detail>");
    // A valid detail band stands beside the unknown one, so the missing-detail message cannot be
    // the one raised.
    QTest::newRow("unknown band") << QByteArray("<layout><detail/><antet/></layout>") << QStringLiteral("banda <antet>");
    QTest::newRow("missing column") << QByteArray("<layout><detail><field name=\"Lipsa\"/></detail></layout>")
                                    << QStringLiteral("coloana \"Lipsa\"");
}

void tst_ReportLayout::badLayoutsAreRefusedWithAMessage()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, message);
    TClientDataSet ds;
    fill(ds);
    try {
        // Parsing and checking share one try block, so the test does not fix which of the two
        // raises the error.
        const TReportLayout layout = TReportLayout::Parse(xml, QStringLiteral("x.xml"));
        TLayoutRenderer(layout, ds).Check();
        QFAIL("the layout was accepted");
    } catch (const EQirException &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    try {
        // This case does not depend on the data row and is repeated for each of them.
        TReportLayout::Load(QStringLiteral("/nu/exista.xml"));
        QFAIL("a missing file was accepted");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), QStringLiteral("Nu exista fisierul raport: /nu/exista.xml"));
    }
}

void tst_ReportLayout::firstPageIsReadyBeforeTheRest()
{
    TClientDataSet ds;
    fill(ds);
    const TReportLayout layout = TReportLayout::Parse(Layout);
    TLayoutRenderer r(layout, ds);
    QVERIFY(r.HasPage(0));
    // Four pixels to the millimetre on an A4 page; RenderPage gets the same 4 as its scale.
    QImage img(210 * 4, 297 * 4, QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the search for ink below compares against white.
    img.fill(Qt::white);
    QPainter painter(&img);
    r.RenderPage(painter, 0, 4);
    painter.end();
    // Page indexes start at 0, so 3 asks for a fourth page, which does not exist.
    QVERIFY(!r.HasPage(3));
    QCOMPARE(r.PageCount(), 3);
    // Something was painted in the detail area.
    bool ink = false;
    // At 4 pixels per millimetre this covers 30 to 50 mm down and 10 to 100 mm across. The first
    // detail band starts at 10 + 7 + 10 = 27 mm, below the margin and two headers, so the area
    // lies within the Text column of the first rows. Both loops stop at the first pixel that is
    // not white.
    for (int y = 120; y < 200 && !ink; ++y)
        for (int x = 40; x < 400 && !ink; ++x)
            ink = img.pixelColor(x, y) != Qt::white;
    QVERIFY(ink);
}

QTEST_MAIN(tst_ReportLayout)
#include "tst_ReportLayout.moc"
