#include "ClientDataSet.h"
#include "DBTreeView.h"
#include "QirException.h"
#include "ScriptedMessages.h"

#include <QtTest>
#include <memory>

// The chart of accounts in small: classes 1 and 2 at the root (parent '0'), 10 under 1, 101 under 10.
class tst_DBTreeView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.reset(); m_ds.reset(); }
    void rootsFirstChildrenWhenExpanded();
    void currentRowOpensItsPath();
    void focusingANodeMovesTheDataSet();
    void editsOfTheCurrentRowFollow();
    void newAndDeletedRows();
    void duplicateKeyIsRefused();
    void missingParentIsReported();
    void integerKeysAndSeveralColumns();
    void closingEmptiesTheTree();

private:
    void add(const QString &cod, const QString &parinte, const QString &nume)
    {
        m_ds->Append();
        m_ds->FieldByName(QStringLiteral("Cod"))->SetValue(cod);
        m_ds->FieldByName(QStringLiteral("Parinte"))->SetValue(parinte);
        m_ds->FieldByName(QStringLiteral("Nume"))->SetValue(nume);
        m_ds->Post();
    }
    QString currentCod() const { return m_ds->FieldByName(QStringLiteral("Cod"))->AsString(); }
    QString focusedKey() const { return m_tree->KeyOf(m_tree->currentItem()); }

    std::unique_ptr<TClientDataSet> m_ds;
    std::unique_ptr<TDTClientTree> m_tree;
};

void tst_DBTreeView::init()
{
    m_ds = std::make_unique<TClientDataSet>();
    m_ds->AddField(QStringLiteral("Cod"), FieldType::Text, 20);
    m_ds->AddField(QStringLiteral("Parinte"), FieldType::Text, 20);
    m_ds->AddField(QStringLiteral("Nume"), FieldType::Text, 100);
    m_ds->CreateDataSet();
    add(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Clasa 1"));
    add(QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("Capital"));
    add(QStringLiteral("101"), QStringLiteral("10"), QStringLiteral("Capital social"));
    add(QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("Clasa 2 ș \"O'Neil\""));
    m_ds->First();
    m_tree = std::make_unique<TDTClientTree>();
    m_tree->SetDBTreeFields({QStringLiteral("Cod"), QStringLiteral("Parinte"), QStringLiteral("Nume"), QStringLiteral("'0'"), {}});
    m_tree->SetDataSet(m_ds.get());
}

void tst_DBTreeView::rootsFirstChildrenWhenExpanded()
{
    QCOMPARE(m_tree->topLevelItemCount(), 2);
    QCOMPARE(m_tree->NodeCount(), 2);
    QCOMPARE(m_tree->topLevelItem(1)->text(0), QStringLiteral("Clasa 2 ș \"O'Neil\""));
    QTreeWidgetItem *one = m_tree->NodeOfKey(QStringLiteral("1"));
    QCOMPARE(one->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("2"))->childIndicatorPolicy(),
             QTreeWidgetItem::DontShowIndicatorWhenChildless);
    one->setExpanded(true);
    QCOMPARE(m_tree->NodeCount(), 3);
    QCOMPARE(one->child(0)->text(0), QStringLiteral("Capital"));
    QCOMPARE(focusedKey(), QStringLiteral("1"));
}

void tst_DBTreeView::currentRowOpensItsPath()
{
    QVERIFY(m_ds->Locate(QStringLiteral("Cod"), {QStringLiteral("101")}));
    QCOMPARE(focusedKey(), QStringLiteral("101"));
    QCOMPARE(m_tree->NodeCount(), 4);
    QVERIFY(m_tree->NodeOfKey(QStringLiteral("10"))->isExpanded());
    QCOMPARE(m_tree->currentItem()->parent(), m_tree->NodeOfKey(QStringLiteral("10")));
}

void tst_DBTreeView::focusingANodeMovesTheDataSet()
{
    m_tree->setCurrentItem(m_tree->NodeOfKey(QStringLiteral("2")));
    QCOMPARE(currentCod(), QStringLiteral("2"));
    m_tree->NodeOfKey(QStringLiteral("1"))->setExpanded(true);
    m_tree->setCurrentItem(m_tree->NodeOfKey(QStringLiteral("10")));
    QCOMPARE(currentCod(), QStringLiteral("10"));
    QCOMPARE(focusedKey(), QStringLiteral("10"));
}

void tst_DBTreeView::editsOfTheCurrentRowFollow()
{
    QVERIFY(m_ds->Locate(QStringLiteral("Cod"), {QStringLiteral("101")}));
    QTreeWidgetItem *node = m_tree->currentItem();
    m_ds->Edit();
    m_ds->FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Capital subscris"));
    m_ds->Post();
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("101")), node);   // renamed, not rebuilt
    QCOMPARE(node->text(0), QStringLiteral("Capital subscris"));

    m_ds->Edit();
    m_ds->FieldByName(QStringLiteral("Parinte"))->SetValue(QStringLiteral("2"));
    m_ds->Post();
    QCOMPARE(node->parent(), m_tree->NodeOfKey(QStringLiteral("2")));
    QVERIFY(m_tree->NodeOfKey(QStringLiteral("2"))->isExpanded());
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("10"))->childCount(), 0);
}

void tst_DBTreeView::newAndDeletedRows()
{
    QVERIFY(m_ds->Locate(QStringLiteral("Cod"), {QStringLiteral("10")}));
    add(QStringLiteral("102"), QStringLiteral("10"), QStringLiteral("Prime de capital"));
    QCOMPARE(focusedKey(), QStringLiteral("102"));
    QCOMPARE(m_tree->currentItem()->parent(), m_tree->NodeOfKey(QStringLiteral("10")));
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("10"))->childCount(), 2);

    m_ds->Delete();
    QVERIFY(!m_tree->NodeOfKey(QStringLiteral("102")));
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("10"))->childCount(), 1);
    QCOMPARE(focusedKey(), currentCod());
}

void tst_DBTreeView::duplicateKeyIsRefused()
{
    m_tree->SetDataSet(nullptr);
    add(QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("Clasa 2 din nou"));
    try {
        m_tree->SetDataSet(m_ds.get());
        QFAIL("two nodes with one key");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), QStringLiteral("Duplicate list Key 2"));
    }
}

void tst_DBTreeView::missingParentIsReported()
{
    ScriptedMessages answers({MrResult::OK});
    add(QStringLiteral("5011"), QStringLiteral("501"), QStringLiteral("Orfan"));
    QCOMPARE(answers.messages(), QStringList{QStringLiteral("Can not find parent (Cod=501). Wrong database.")});
    QCOMPARE(answers.shown().first().type, MsgDlgType::Information);
    QVERIFY(!m_tree->NodeOfKey(QStringLiteral("5011")));
}

void tst_DBTreeView::integerKeysAndSeveralColumns()
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("Id"), FieldType::Integer);
    ds.AddField(QStringLiteral("IdParinte"), FieldType::Integer);
    ds.AddField(QStringLiteral("Nume"), FieldType::Text, 50);
    ds.AddField(QStringLiteral("Cod"), FieldType::Text, 10);
    ds.CreateDataSet();
    const QList<std::tuple<int, int, QString>> rows = {{1, 0, "Romania"}, {2, 1, "Cluj"}, {3, 2, "Dej"}, {4, 0, "漢字 😀"}};
    for (const auto &[id, parent, name] : rows) {
        ds.Append();
        ds.FieldByName(QStringLiteral("Id"))->SetValue(id);
        ds.FieldByName(QStringLiteral("IdParinte"))->SetValue(parent);
        ds.FieldByName(QStringLiteral("Nume"))->SetValue(name);
        ds.FieldByName(QStringLiteral("Cod"))->SetValue(QStringLiteral("C%1").arg(id));
        ds.Post();
    }
    int created = 0;
    TDTClientTree tree;
    tree.OnDBTreeCreateNode = [&created](TDTClientTree &, QTreeWidgetItem *, TClientDataSet &) { ++created; };
    tree.SetColumnFields({QStringLiteral("Nume"), QStringLiteral("Cod")});
    tree.SetDBTreeFields({QStringLiteral("Id"), QStringLiteral("IdParinte"), QStringLiteral("Nume"), QStringLiteral("0"), {}});
    tree.SetDataSet(&ds);
    QCOMPARE(tree.topLevelItemCount(), 2);
    QVERIFY(ds.Locate(QStringLiteral("Id"), {3}));
    QCOMPARE(tree.KeyOf(tree.currentItem()), QStringLiteral("3"));
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("Dej"));
    QCOMPARE(tree.currentItem()->text(1), QStringLiteral("C3"));
    QCOMPARE(created, 4);
}

void tst_DBTreeView::closingEmptiesTheTree()
{
    m_ds->Close();
    QCOMPARE(m_tree->topLevelItemCount(), 0);
    QCOMPARE(m_tree->NodeCount(), 0);
}

QTEST_MAIN(tst_DBTreeView)
#include "tst_DBTreeView.moc"
