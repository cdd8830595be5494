/*
 * Feeds SQL texts with colon-named parameters to SqlParams::parse and compares the rewritten text
 * and the list of names with what each row expects.
 */
#include "SqlParams.h"

#include <QtTest>

class tst_SqlParams : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("rewritten");
        QTest::addColumn<QStringList>("names");
        // Numbers follow first appearance and ignore case: Val takes $1 and Id takes $2, so :ID
        // and :val reuse them, and the list keeps the first spelling.
        QTest::newRow("repeated name, any case")
            << "update t set a = :Val where id = :Id or :ID is null and b = :val"
            << "update t set a = $1 where id = $2 or $2 is null and b = $1" << QStringList{"Val", "Id"};
        QTest::newRow("OLD_ prefix") << "delete from t where Id = :OLD_Id" << "delete from t where Id = $1"
                                     << QStringList{"OLD_Id"};
        // A colon inside quotes, dollar quotes, comments or a :: cast starts no parameter, so :C
        // is the only one and takes $1.
        QTest::newRow("casts and quotes untouched")
            << "select ':x', \":y\", a::text, $$ :z $$, $f$:w$f$ from t where c = :C -- :q\n/* :r */"
            << "select ':x', \":y\", a::text, $$ :z $$, $f$:w$f$ from t where c = $1 -- :q\n/* :r */"
            << QStringList{"C"};
        QTest::newRow("doubled quote inside text") << "select 'O''Neil :n' , :n" << "select 'O''Neil :n' , $1"
                                                   << QStringList{"n"};
        QTest::newRow("no parameters") << "select 1" << "select 1" << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, sql);
        QFETCH(QString, rewritten);
        QFETCH(QStringList, names);
        const SqlParams p = SqlParams::parse(sql);
        QCOMPARE(p.sql, rewritten);
        QCOMPARE(p.names, names);
    }
};

QTEST_GUILESS_MAIN(tst_SqlParams)
#include "tst_SqlParams.moc"
