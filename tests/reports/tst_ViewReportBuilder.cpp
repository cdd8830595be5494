/*
 * Checks the SQL text and bound values that TViewReportBuilder derives from a TViewReportConfig,
 * comparing whole statements so that a change in quoting, join order or line breaks shows up. The
 * tests start from a fresh config(), change fields, filters or links in their own copy, and pass
 * Build() a lookup function that stands in for the database catalogue. Two table-driven tests
 * cover the accepted and refused configurations; the others cover the saved filter text, awkward
 * values and the parsing of link histories. No state passes from one test to another.
 */
#include "QirException.h"
#include "ViewReportBuilder.h"

#include <QtTest>

// The statements built from report configurations, without a server: a small catalogue of the
// demo hierarchy partner > invoice > line and invoice > payment.
class tst_ViewReportBuilder : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: statement_data() fills the table and statement() then runs once
    // for each row, with the same pairing for refused().
    void statement_data();
    void statement();
    void refused_data();
    void refused();
    void savedFilterReadsBackTheComputedText();
    void hostileValuesAreOnlyBound();
    void historyIds();

private:
    // The lookup takes the exact schema-qualified name and is case-sensitive; any other name gives
    // nullopt. The column types matter as much as the names, because they end up in the casts:
    // "data" is a date here, so a filter on it expects cast(:P1 as date).
    static TViewCatalog catalog()
    {
        return [](const QString &name) -> std::optional<TViewObject> {
            // Built on the first call and shared by every function catalog() returns. It is const,
            // and the caller gets a copy of the entry, so no test can change what another one
            // sees.
            static const QHash<QString, TViewObject> objects{
                {QStringLiteral("rapoarte.parteneri"),
                 {QStringLiteral("rapoarte.parteneri"),
                  {{QStringLiteral("id_partener"), QStringLiteral("integer")}, {QStringLiteral("nume"), QStringLiteral("character varying")}}}},
                {QStringLiteral("rapoarte.facturi"),
                 {QStringLiteral("rapoarte.facturi"),
                  {{QStringLiteral("id_document"), QStringLiteral("bigint")}, {QStringLiteral("id_partener"), QStringLiteral("integer")},
                   {QStringLiteral("data"), QStringLiteral("date")}, {QStringLiteral("valoare"), QStringLiteral("numeric")}}}},
                {QStringLiteral("rapoarte.linii_factura"),
                 {QStringLiteral("rapoarte.linii_factura"),
                  {{QStringLiteral("id_document"), QStringLiteral("bigint")}, {QStringLiteral("produs"), QStringLiteral("character varying")}}}},
                {QStringLiteral("rapoarte.plati"),
                 {QStringLiteral("rapoarte.plati"),
                  {{QStringLiteral("id_document"), QStringLiteral("bigint")}, {QStringLiteral("suma"), QStringLiteral("numeric")}}}},
            };
            auto it = objects.constFind(name);
            return it == objects.constEnd() ? std::nullopt : std::optional<TViewObject>(*it);
        };
    }
    // Links are keyed by their own id, which is repeated as the first member; the second member is
    // the parent link, 0 for a root. A field's history such as ";1;2;3" is the path from the root
    // link 1 through 2 down to 3.
    static TViewReportConfig config()
    {
        TViewReportConfig c;
        c.links.insert(1, {1, 0, QStringLiteral("P"), QStringLiteral("rapoarte.parteneri"), {}});
        // In a join condition [p] stands for the parent link and [c] for the child, so this one is
        // expected as "P"."id_partener" = "F"."id_partener".
        c.links.insert(2, {2, 1, QStringLiteral("F"), QStringLiteral("rapoarte.facturi"), QStringLiteral("[p].id_partener = [c].id_partener")});
        // Written without spaces around "=" on purpose of the comparison: the expected join has
        // them, so the condition must be read and written anew, not pasted.
        c.links.insert(3, {3, 2, QStringLiteral("L"), QStringLiteral("rapoarte.linii_factura"), QStringLiteral("[p].id_document=[c].id_document")});
        c.links.insert(4, {4, 2, QStringLiteral("Pl"), QStringLiteral("rapoarte.plati"), QStringLiteral("[p].id_document = [c].id_document")});
        // A second root over the same view as link 1. It gives the "two hierarchies" row something
        // to clash with, and must stay out of the other statements.
        c.links.insert(9, {9, 0, QStringLiteral("X"), QStringLiteral("rapoarte.parteneri"), {}});
        return c;
    }
    // An empty aggregate, the default, leaves the column plain; a plain column goes into the group
    // by as soon as another field is aggregated.
    static TReportFieldDef field(const char *history, const char *column, const char *caption, const char *aggregate = "")
    {
        return {QString::fromUtf8(history), QString::fromUtf8(column), QString::fromUtf8(caption), QString::fromUtf8(aggregate)};
    }
};

using Fields = QList<TReportFieldDef>;
using Filters = QList<TFilterFieldDef>;
// addColumn() and QFETCH handle their values through the meta-type system, so both declarations
// must stay ahead of the first use of these lists as column types.
Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(Filters)

void tst_ViewReportBuilder::statement_data()
{
    // statement() fetches these columns by name, so names and types here must match its QFETCH
    // lines. The values are strings even for dates and numbers; the cast in the SQL gives them
    // their type.
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<Filters>("filters");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");

    // The field says ID_PARTENER and the statement uses the catalogue's spelling, id_partener.
    // With an empty caption the output name falls back to the field's own spelling, hence as
    // "ID_PARTENER".
    QTest::newRow("one view") << Fields{field(";1", "nume", "Partener"), field(";1", "ID_PARTENER", "")} << Filters{}
                              << "select \"P\".\"nume\" as \"Partener\", \"P\".\"id_partener\" as \"ID_PARTENER\"\n"
                                 "from rapoarte.parteneri \"P\""
                              << QVariantList{};
    // The select list keeps the order of the fields while the joins run from the root down. Link 2
    // supplies no field, but it is joined because the history ";1;2;3" passes through it.
    QTest::newRow("two-level link, parent joined first")
        << Fields{field(";1;2;3", "produs", "Produs"), field(";1", "nume", "Partener")} << Filters{}
        << "select \"L\".\"produs\" as \"Produs\", \"P\".\"nume\" as \"Partener\"\n"
           "from rapoarte.parteneri \"P\"\n"
           "inner join rapoarte.facturi \"F\" on \"P\".\"id_partener\" = \"F\".\"id_partener\"\n"
           "inner join rapoarte.linii_factura \"L\" on \"F\".\"id_document\" = \"L\".\"id_document\""
        << QVariantList{};
    // Both aggregates come from link 2, which is joined once. They also share the caption
    // "Valoare", so the second becomes "Valoare (2)" and the result columns keep distinct names.
    // The aggregate may be given in lower case and is written in upper case.
    QTest::newRow("aggregate with grouping, two fields of one link")
        << Fields{field(";1", "nume", "Partener"), field(";1;2", "valoare", "Valoare", "sum"), field(";1;2", "valoare", "Valoare", "max")}
        << Filters{}
        << "select \"P\".\"nume\" as \"Partener\", SUM(\"F\".\"valoare\") as \"Valoare\", MAX(\"F\".\"valoare\") as \"Valoare (2)\"\n"
           "from rapoarte.parteneri \"P\"\n"
           "inner join rapoarte.facturi \"F\" on \"P\".\"id_partener\" = \"F\".\"id_partener\"\n"
           "group by \"P\".\"nume\""
        << QVariantList{};
    // Without a plain column there is nothing to group by, and the statement yields one total row.
    // Link 3 is a sibling of 4 and must not be joined: it would repeat each payment for every
    // invoice line.
    QTest::newRow("every field aggregated: no group by")
        << Fields{field(";1;2", "valoare", "Total", "SUM"), field(";1;2;4", "suma", "Incasat", "AVG")} << Filters{}
        << "select SUM(\"F\".\"valoare\") as \"Total\", AVG(\"Pl\".\"suma\") as \"Incasat\"\n"
           "from rapoarte.parteneri \"P\"\n"
           "inner join rapoarte.facturi \"F\" on \"P\".\"id_partener\" = \"F\".\"id_partener\"\n"
           "inner join rapoarte.plati \"Pl\" on \"F\".\"id_document\" = \"Pl\".\"id_document\""
        << QVariantList{};
    // The only field sits on link 1, but the condition needs "F", so the history of the filter
    // adds the join as well.
    QTest::newRow("filter on a link the fields do not use joins it")
        << Fields{field(";1", "nume", "Partener")}
        << Filters{{";1;2", "data", "Data", ">=", "2024-01-01"}}
        << "select \"P\".\"nume\" as \"Partener\"\n"
           "from rapoarte.parteneri \"P\"\n"
           "inner join rapoarte.facturi \"F\" on \"P\".\"id_partener\" = \"F\".\"id_partener\"\n"
           "where \"F\".\"data\" >= cast(:P1 as date)"
        << QVariantList{QStringLiteral("2024-01-01")};
    // One row for each comparison operator. arg() replaces only %1 in the expected text and leaves
    // the :P1 marker alone; "100.5" stays a string that the server casts to the column's numeric
    // type.
    const char *const operands[] = {"=", "<>", "<", "<=", ">", ">="};
    for (const char *op : operands)
        QTest::addRow("operator %s", op)
            << Fields{field(";1;2", "valoare", "V")} << Filters{{";1;2", "valoare", "V", QString::fromLatin1(op), "100.5"}}
            << QStringLiteral("select \"F\".\"valoare\" as \"V\"\n"
                              "from rapoarte.parteneri \"P\"\n"
                              "inner join rapoarte.facturi \"F\" on \"P\".\"id_partener\" = \"F\".\"id_partener\"\n"
                              "where \"F\".\"valoare\" %1 cast(:P1 as numeric)").arg(QString::fromLatin1(op))
            << QVariantList{QStringLiteral("100.5")};
    // like works on text, so both sides are cast to text whatever the column type: the integer
    // id_partener can be matched against "9%". Parameters are numbered in the order of the
    // filters, P1 then P2.
    QTest::newRow("operator like and not like, upper case accepted")
        << Fields{field(";1", "nume", "N")}
        << Filters{{";1", "nume", "N", "LIKE", "%SRL%"}, {";1", "id_partener", "Id", "not like", "9%"}}
        << "select \"P\".\"nume\" as \"N\"\n"
           "from rapoarte.parteneri \"P\"\n"
           "where cast(\"P\".\"nume\" as text) like cast(:P1 as text) and\n"
           "  cast(\"P\".\"id_partener\" as text) not like cast(:P2 as text)"
        << QVariantList{QStringLiteral("%SRL%"), QStringLiteral("9%")};
}

void tst_ViewReportBuilder::statement()
{
    QFETCH(Fields, fields);
    QFETCH(Filters, filters);
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    // Only fields and filters come from the row; the links are the same for all of them.
    TViewReportConfig c = config();
    c.fields = fields;
    c.filters = filters;
    const TViewReportStatement st = TViewReportBuilder(catalog()).Build(c);
    QCOMPARE(st.sql, sql);
    QCOMPARE(st.paramValues, values);
    // Names and values are parallel lists: a different count would leave a marker without its
    // value.
    QCOMPARE(st.paramNames.size(), values.size());
}

void tst_ViewReportBuilder::refused_data()
{
    // refused() looks for the message as a fragment of the exception's text, so a row gives only
    // the telling part.
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<Filters>("filters");
    QTest::addColumn<QString>("linkSql");        // replaces the invoice link's condition when set
    QTest::addColumn<QString>("savedFilter");    // used instead of the filter fields when set
    QTest::addColumn<QString>("message");

    // Valid on its own, so that in the rows using it the refusal can only come from the filter,
    // the join condition or the saved text.
    const Fields invoice{field(";1;2", "valoare", "V")};
    QTest::newRow("unknown column") << Fields{field(";1", "parola", "P")} << Filters{} << "" << "" << "Campul \"parola\" nu exista";
    // The quote inside the name would end the quoted identifier if it were pasted. The name is
    // looked up among the view's columns first and is not one of them.
    QTest::newRow("column with sql in its name")
        << Fields{field(";1", "nume\" from pg_authid --", "P")} << Filters{} << "" << "" << "nu exista in";
    QTest::newRow("aggregate outside the list")
        << Fields{field(";1;2", "valoare", "V", "pg_sleep")} << Filters{} << "" << "" << "Agregatul \"pg_sleep\" nu este permis";
    // The operator has to match a listed one as a whole; starting with a valid "=" is not enough.
    QTest::newRow("operator outside the list")
        << invoice << Filters{{";1;2", "valoare", "V", "= 1 or 1 =", "1"}} << "" << "" << "Operatorul";
    // The message names the field by its caption "V", not by its column "valoare".
    QTest::newRow("empty value") << invoice << Filters{{";1;2", "valoare", "V", "=", ""}} << "" << ""
                                 << "Introduceti valoarea pentru campul \"V\"";
    // The configuration itself is valid. The empty message tells refused() to hide the invoice
    // view from the catalogue and to fill in the expected text.
    QTest::newRow("object the report role may not read")
        << Fields{field(";1;2", "valoare", "V")} << Filters{} << "" << "" << "";   // catalogue replaced below
    // Links 1 and 9 are both roots with no condition between them, so one statement over both
    // could only pair every row with every other.
    QTest::newRow("two hierarchies") << Fields{field(";1", "nume", "A"), field(";9", "nume", "B")} << Filters{} << "" << ""
                                     << "dintr-o singura ierarhie";
    QTest::newRow("link condition with a subquery")
        << invoice << Filters{} << "[p].id_partener = (select 1)" << "" << "nu este permis aici";
    // The part before the semicolon is a complete, valid condition, so the whole text has to be
    // read to its end. The message quotes the text from the place where reading stopped.
    QTest::newRow("link condition with a second statement")
        << invoice << Filters{} << "[p].id_partener = [c].id_partener; drop table erp.partener" << "" << "\"; drop";
    // The two sides can be named only as [p] and [c]. A real alias is refused even when it is the
    // right one, which keeps conditions independent of how the aliases are called.
    QTest::newRow("link condition naming an alias") << invoice << Filters{} << "P.id_partener = [c].id_partener" << ""
                                                    << "[p].camp sau [c].camp";
    QTest::newRow("link condition with a function")
        << invoice << Filters{} << "[p].id_partener = pg_sleep(10)" << "" << "nu este permis aici";
    QTest::newRow("saved filter with a comment")
        << invoice << Filters{} << "" << "F.valoare > 0 -- and" << "\"-- and\" nu este permis";
    QTest::newRow("saved filter with a cast")
        << invoice << Filters{} << "" << "F.valoare::text = '1'" << "\"::text";
    // The name before the dot must be the alias of a link, so a schema name is reported as an
    // unknown alias.
    QTest::newRow("saved filter with an unknown alias")
        << invoice << Filters{} << "" << "pg_catalog.pg_authid = 'x'" << "Aliasul \"pg_catalog\"";
    // A comparison has to start with a column; "1 = 1" is stopped at its first "1".
    QTest::newRow("saved filter comparing constants") << invoice << Filters{} << "" << "1 = 1" << "\"1\" nu este permis";
    QTest::newRow("saved filter with an open quote") << invoice << Filters{} << "" << "F.valoare = 'x" << "nu este permis";
    // The parentheses balance and the comparison inside is valid, so the depth of 200 is the only
    // reason for the refusal.
    QTest::newRow("saved filter nested too deep")
        << invoice << Filters{} << "" << QString(200, QLatin1Char('(')) + "F.valoare = 1" + QString(200, QLatin1Char(')'))
        << "\"(\" nu este permis";
}

void tst_ViewReportBuilder::refused()
{
    QFETCH(Fields, fields);
    QFETCH(Filters, filters);
    QFETCH(QString, linkSql);
    QFETCH(QString, savedFilter);
    QFETCH(QString, message);
    TViewReportConfig c = config();
    c.fields = fields;
    c.filters = filters;
    // Empty means "keep what config() gave", both here and for the saved filter below. The key 2
    // is the id of the invoice link.
    if (!linkSql.isEmpty())
        c.links[2].linkSql = linkSql;
    if (!savedFilter.isEmpty()) {
        c.useSavedFilter = true;
        c.savedFilter = savedFilter;
    }
    TViewCatalog cat = catalog();
    // Every string contains the empty one, so an empty message would match any exception. It
    // serves as the mark of the row that needs another catalogue, and is replaced by the full
    // text.
    if (message.isEmpty()) {
        // The wrapper holds its own copy of the normal lookup, answers nullopt for the invoice
        // view and passes the other names on.
        cat = [inner = catalog()](const QString &name) {
            return name == QLatin1String("rapoarte.facturi") ? std::nullopt : inner(name);
        };
        message = QStringLiteral("Obiectul \"rapoarte.facturi\" nu exista sau nu este disponibil pentru rapoarte.");
    }
    // QFAIL is reached only if Build() returns normally. An exception of another type is not
    // caught here and fails the test too.
    try {
        TViewReportBuilder(cat).Build(c);
        QFAIL("built");
    } catch (const EQirException &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

// Follows a round trip: filter fields are written out by FilterText(), the text is edited, Build()
// reads it back, and the bound values must equal those built directly from the fields.
void tst_ViewReportBuilder::savedFilterReadsBackTheComputedText()
{
    TViewReportConfig c = config();
    // An alias with a space and quotes can be found again only if writing and reading agree on
    // doubling the quotes.
    c.links[2].alias = QStringLiteral("Facturi \"clienti\"");
    c.fields = {field(";1", "nume", "Partener")};
    c.filters = {{";1;2", "data", "Data", ">=", "2024-01-01"}, {";1", "nume", "Nume", "like", "O'Neil%"}};
    c.savedFilter = TViewReportBuilder::FilterText(c);
    // In the saved text the values stand inline as literals with their quotes doubled, O'Neil% as
    // 'O''Neil%'. No casts appear; Build() adds them when it reads the text.
    QCOMPARE(c.savedFilter, QStringLiteral("where \"Facturi \"\"clienti\"\"\".\"data\" >= '2024-01-01' and\n"
                                           "\"P\".\"nume\" like 'O''Neil%'"));
    // useSavedFilter is not switched on yet, so this statement comes from the filter fields and
    // serves as the reference for the values.
    const TViewReportStatement fields = TViewReportBuilder(catalog()).Build(c);
    // The user groups with parentheses and adds OR, NOT and IS NULL; the text is written again.
    c.useSavedFilter = true;
    // mid(6) cuts off "where ", five letters and a space, so the text now starts with a
    // parenthesis and must be accepted without the keyword. The unquoted p.NUME must still resolve
    // to "P"."nume".
    c.savedFilter = QStringLiteral("(") + c.savedFilter.mid(6) + QStringLiteral(") or not (p.NUME is not null)");
    const TViewReportStatement saved = TViewReportBuilder(catalog()).Build(c);
    // section() takes everything after the first "where". The line break after "and" has become a
    // space, both literals are markers again, and "is not null" adds no parameter.
    QCOMPARE(saved.sql.section(QStringLiteral("\nwhere "), 1),
             QStringLiteral("(\"Facturi \"\"clienti\"\"\".\"data\" >= cast(:P1 as date) and "
                            "cast(\"P\".\"nume\" as text) like cast(:P2 as text)) or not (\"P\".\"nume\" is not null)"));
    QCOMPARE(saved.paramValues, fields.paramValues);
    QCOMPARE(saved.paramValues, (QVariantList{QStringLiteral("2024-01-01"), QStringLiteral("O'Neil%")}));

    // An empty saved filter: no WHERE, though the filter fields' links stay joined.
    c.savedFilter = QStringLiteral("  ");
    // useSavedFilter is still true: blank text means no condition at all, not a return to the
    // filter fields.
    const TViewReportStatement none = TViewReportBuilder(catalog()).Build(c);
    QVERIFY(!none.sql.contains(QLatin1String("where")));
    QVERIFY(none.sql.contains(QLatin1String("inner join rapoarte.facturi")));
}

// Each value goes through both ways in, as a filter field and as a literal in the saved text. Both
// must give the same statement, with the value found only in paramValues.
void tst_ViewReportBuilder::hostileValuesAreOnlyBound()
{
    // Quotes that could end a literal or an identifier, characters outside Latin-1 and control
    // characters, and text that looks like a dollar quote, a marker or a cast.
    const QStringList values{QStringLiteral("x'); drop table erp.partener; --"), QStringLiteral("\" or 1=1 --"),
                             QStringLiteral("ș ț ă î â & < > 北京 📊 \t\x01"), QStringLiteral("$$ ; $q$ :P1 ::text")};
    for (const QString &v : values) {
        TViewReportConfig c = config();
        c.fields = {field(";1", "nume", "Nume")};
        c.filters = {{";1", "nume", "Nume", "=", v}};
        const TViewReportStatement st = TViewReportBuilder(catalog()).Build(c);
        QVERIFY2(!st.sql.contains(v), qPrintable(st.sql));
        // The marker must be the very end of the statement, and its type must be that of the
        // column, not one guessed from the value.
        QVERIFY(st.sql.endsWith(QLatin1String("where \"P\".\"nume\" = cast(:P1 as character varying)")));
        QCOMPARE(st.paramValues, QVariantList{v});
        // Typed into the saved text as a literal it is bound the same way.
        c.useSavedFilter = true;
        // FilterText() works from the filter fields, so the flag set just before does not affect
        // it.
        c.savedFilter = TViewReportBuilder::FilterText(c);
        const TViewReportStatement saved = TViewReportBuilder(catalog()).Build(c);
        QCOMPARE(saved.sql, st.sql);
        QCOMPARE(saved.paramValues, QVariantList{v});
    }
    // Captions and aliases are quoted names, whatever they hold.
    TViewReportConfig c = config();
    c.links[1].alias = QStringLiteral("P\"; drop");
    c.fields = {field(";1", "nume", "a\" from erp.partener; --")};
    // Names cannot be bound as parameters, so they are quoted with inner quotes doubled: P"; drop
    // becomes "P""; drop" both in the select list and in the from clause.
    QCOMPARE(TViewReportBuilder(catalog()).Build(c).sql,
             QStringLiteral("select \"P\"\"; drop\".\"nume\" as \"a\"\" from erp.partener; --\"\nfrom rapoarte.parteneri \"P\"\"; drop\""));
}

void tst_ViewReportBuilder::historyIds()
{
    // Empty parts are skipped, so neither the leading semicolon nor the doubled one yields an id.
    QCOMPARE(TViewReportBuilder::HistoryIds(QStringLiteral(";1;22;;333")), (QList<int>{1, 22, 333}));
    // A part that is not a number, or a history without any id, raises an exception; skipping it
    // would quietly point the field at another link.
    QVERIFY_THROWS_EXCEPTION(EQirException, TViewReportBuilder::HistoryIds(QStringLiteral(";1;x")));
    QVERIFY_THROWS_EXCEPTION(EQirException, TViewReportBuilder::HistoryIds(QString()));
    TViewReportConfig c = config();
    // A configuration without fields is not an error: Build() returns an empty statement that the
    // caller can recognise with isEmpty().
    QVERIFY(TViewReportBuilder(catalog()).Build(c).isEmpty());
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ViewReportBuilder)
#include "tst_ViewReportBuilder.moc"
