/*
 * Checks a tree that mirrors a data set of keys and parent keys: the current row and the current
 * node follow one another, and edits, inserts and deletes reach the nodes. init() builds a fresh
 * data set of four rows and attaches a tree to it before each test. Nodes are made on demand, so
 * NodeCount() tells how many exist so far and not how many rows there are: 2 at the start, 4 once
 * 101 has been reached. Tests that need other key types or columns build their own data set and
 * tree.
 */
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
    // The tree goes first, because it was given a plain pointer to the data set.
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
    void keysOfSeveralColumns();
    void whoSaysANodeHasChildren_data();
    void whoSaysANodeHasChildren();
    void filteredDataSetShowsItsRowsOnly();
    void imagesFollowTheChildren();

private:
    // Leaves the new row current. init() calls it before there is a tree, while later callers rely
    // on an attached tree noticing the post.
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
    // Declared after the data set, so that it is also destroyed before it.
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
    // Puts the data set on class 1, which is therefore the focused node once the tree is attached.
    m_ds->First();
    m_tree = std::make_unique<TDTClientTree>();
    // In order: key, parent, text, the parent value that marks a root, and the column telling
    // whether a row has children. The root value is quoted here because the parent is a text
    // field; the integer test passes a bare 0. The last entry is left empty, so no column is
    // asked.
    m_tree->SetDBTreeFields({QStringLiteral("Cod"), QStringLiteral("Parinte"), QStringLiteral("Nume"), QStringLiteral("'0'"), {}});
    m_tree->SetDataSet(m_ds.get());
}

void tst_DBTreeView::rootsFirstChildrenWhenExpanded()
{
    QCOMPARE(m_tree->topLevelItemCount(), 2);
    // The rows 10 and 101 have no nodes yet.
    QCOMPARE(m_tree->NodeCount(), 2);
    QCOMPARE(m_tree->topLevelItem(1)->text(0), QStringLiteral("Clasa 2 ș \"O'Neil\""));
    QTreeWidgetItem *one = m_tree->NodeOfKey(QStringLiteral("1"));
    // The child of class 1 has no node yet, so the expand sign has to be forced. Class 2 has no
    // child row and keeps the default policy.
    QCOMPARE(one->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("2"))->childIndicatorPolicy(),
             QTreeWidgetItem::DontShowIndicatorWhenChildless);
    one->setExpanded(true);
    // Expanding makes one level: 10 is added, 101 still is not.
    QCOMPARE(m_tree->NodeCount(), 3);
    QCOMPARE(one->child(0)->text(0), QStringLiteral("Capital"));
    // Opening a node must not move the focus or the current row.
    QCOMPARE(focusedKey(), QStringLiteral("1"));
}

void tst_DBTreeView::currentRowOpensItsPath()
{
    // The node for 101 does not exist yet, so the tree has to open 1 and then 10 to reach it. With
    // the two roots that makes 4 nodes.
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
    // Node 10 is made by this expansion; before it there would be nothing to pass to
    // setCurrentItem.
    m_tree->NodeOfKey(QStringLiteral("1"))->setExpanded(true);
    m_tree->setCurrentItem(m_tree->NodeOfKey(QStringLiteral("10")));
    QCOMPARE(currentCod(), QStringLiteral("10"));
    // Moving the data set must not bounce back and shift the focus just set.
    QCOMPARE(focusedKey(), QStringLiteral("10"));
}

void tst_DBTreeView::editsOfTheCurrentRowFollow()
{
    QVERIFY(m_ds->Locate(QStringLiteral("Cod"), {QStringLiteral("101")}));
    // Kept to show that both edits below act on this same item.
    QTreeWidgetItem *node = m_tree->currentItem();
    m_ds->Edit();
    m_ds->FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Capital subscris"));
    m_ds->Post();
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("101")), node);   // renamed, not rebuilt
    QCOMPARE(node->text(0), QStringLiteral("Capital subscris"));

    // A changed parent moves the existing node: it ends under 2, which is opened for it, and 10 is
    // left with no children.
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
    // Posting makes 102 the current row, so the tree focuses it under 10.
    add(QStringLiteral("102"), QStringLiteral("10"), QStringLiteral("Prime de capital"));
    QCOMPARE(focusedKey(), QStringLiteral("102"));
    QCOMPARE(m_tree->currentItem()->parent(), m_tree->NodeOfKey(QStringLiteral("10")));
    // The two are 101 and 102: opening 10 brought in the child that was already there.
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("10"))->childCount(), 2);

    m_ds->Delete();
    QVERIFY(!m_tree->NodeOfKey(QStringLiteral("102")));
    QCOMPARE(m_tree->NodeOfKey(QStringLiteral("10"))->childCount(), 1);
    // Which row becomes current after a delete is up to the data set; the tree just has to agree
    // with it.
    QCOMPARE(focusedKey(), currentCod());
}

void tst_DBTreeView::duplicateKeyIsRefused()
{
    // Detached first, so that the second row with key 2 enters the data set without the tree
    // seeing it. The clash then surfaces when the tree is attached again.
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
    // Must exist before the row is added, since the message is shown during the post and needs an
    // answer.
    ScriptedMessages answers({MrResult::OK});
    add(QStringLiteral("5011"), QStringLiteral("501"), QStringLiteral("Orfan"));
    QCOMPARE(answers.messages(), QStringList{QStringLiteral("Can not find parent (Cod=501). Wrong database.")});
    QCOMPARE(answers.shown().first().type, MsgDlgType::Information);
    // A row whose parent is missing gets no node, not even at the root.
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
    // Dej lies three levels down, below Cluj and Romania, so reaching it goes through two
    // expansions.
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
    // Set before SetDataSet, because the root nodes are already made there.
    tree.OnDBTreeCreateNode = [&created](TDTClientTree &, QTreeWidgetItem *, TClientDataSet &) { ++created; };
    // Pairs of field and caption. The empty caption of Cod falls back to the field name, as the
    // header check below shows.
    tree.SetColumns({{QStringLiteral("Nume"), QStringLiteral("Denumire")}, {QStringLiteral("Cod"), {}}});
    tree.SetDBTreeFields({QStringLiteral("Id"), QStringLiteral("IdParinte"), QStringLiteral("Nume"), QStringLiteral("0"), {}});
    tree.SetDataSet(&ds);
    QCOMPARE(tree.topLevelItemCount(), 2);
    QVERIFY(ds.Locate(QStringLiteral("Id"), {3}));
    // Keys are compared as text, even when the field is an integer.
    QCOMPARE(tree.KeyOf(tree.currentItem()), QStringLiteral("3"));
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("Dej"));
    QCOMPARE(tree.currentItem()->text(1), QStringLiteral("C3"));
    QCOMPARE(tree.headerItem()->text(0), QStringLiteral("Denumire"));
    QCOMPARE(tree.headerItem()->text(1), QStringLiteral("Cod"));
    // Two roots, then Cluj and Dej on the way to row 3: the handler ran once per node.
    QCOMPARE(created, 4);
}

void tst_DBTreeView::closingEmptiesTheTree()
{
    m_ds->Close();
    QCOMPARE(m_tree->topLevelItemCount(), 0);
    // The count has to drop along with the visible items, so no key is left that points to a
    // deleted node.
    QCOMPARE(m_tree->NodeCount(), 0);
}

// Two companies with the same chart: the company is part of the key and of the parent.
void tst_DBTreeView::keysOfSeveralColumns()
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("Firma"), FieldType::Text, 10);
    ds.AddField(QStringLiteral("Cod"), FieldType::Text, 10);
    ds.AddField(QStringLiteral("Parinte"), FieldType::Text, 10);
    ds.AddField(QStringLiteral("Nume"), FieldType::Text, 50);
    ds.CreateDataSet();
    // Gives the keys A;1, A;10, B & Co;1 and B & Co;10. Cod alone would repeat, and a repeated key
    // is refused.
    for (const char *firma : {"A", "B & Co"})
        for (const auto &[cod, parinte] : {std::pair{"1", "0"}, std::pair{"10", "1"}}) {
            ds.Append();
            ds.FieldByName(QStringLiteral("Firma"))->SetValue(QString::fromUtf8(firma));
            ds.FieldByName(QStringLiteral("Cod"))->SetValue(QString::fromLatin1(cod));
            ds.FieldByName(QStringLiteral("Parinte"))->SetValue(QString::fromLatin1(parinte));
            ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("%1 %2").arg(QString::fromUtf8(firma), QString::fromLatin1(cod)));
            ds.Post();
        }
    ds.First();
    TDTClientTree tree;
    // Key and parent list their fields in the same order, so the parent A;1 of row A;10 matches
    // the key A;1. The root value has an empty company part, which lets both companies have their
    // own root.
    tree.SetDBTreeFields({QStringLiteral("Firma;Cod"), QStringLiteral("Firma;Parinte"), QStringLiteral("Nume"), QStringLiteral(";0"), {}});
    tree.SetDataSet(&ds);
    QCOMPARE(tree.topLevelItemCount(), 2);   // the root parent matches every company
    QVERIFY(ds.Locate(QStringLiteral("Nume"), {QStringLiteral("B & Co 10")}));
    QCOMPARE(tree.KeyOf(tree.currentItem()), QStringLiteral("B & Co;10"));
    QCOMPARE(tree.currentItem()->parent(), tree.NodeOfKey(QStringLiteral("B & Co;1")));
    // The code 10 exists in both companies, so expanding A;1 must bring in just the row of company
    // A.
    QTreeWidgetItem *a = tree.NodeOfKey(QStringLiteral("A;1"));
    a->setExpanded(true);
    QCOMPARE(a->childCount(), 1);
    QCOMPARE(a->child(0)->text(0), QStringLiteral("A 10"));
}

// The column, when named, wins over the handler, and the handler over the rows themselves.
void tst_DBTreeView::whoSaysANodeHasChildren_data()
{
    QTest::addColumn<bool>("column");
    QTest::addColumn<bool>("handler");
    QTest::addColumn<bool>("one");   // the indicator of class 1 (which has a child row)
    QTest::addColumn<bool>("two");   // and of class 2 (which has none)
    // Nothing but the rows is asked: 1 has the child 10, while 2 has none.
    QTest::newRow("the rows") << false << false << true << false;
    // The handler says yes to 2 alone, against the rows, and is believed.
    QTest::newRow("the handler") << false << true << false << true;
    // Here the handler says yes to 1 and the column to 2, so a sign on 2 shows that the column
    // won.
    QTest::newRow("the column") << true << true << false << true;
}
void tst_DBTreeView::whoSaysANodeHasChildren()
{
    QFETCH(bool, column);
    QFETCH(bool, handler);
    TClientDataSet ds;
    ds.AddField(QStringLiteral("Cod"), FieldType::Text, 20);
    ds.AddField(QStringLiteral("Parinte"), FieldType::Text, 20);
    ds.AddField(QStringLiteral("Nume"), FieldType::Text, 100);
    ds.AddField(QStringLiteral("AreCopii"), FieldType::Boolean);
    ds.CreateDataSet();
    // AreCopii is true for 2 only, the opposite of what the parent keys say.
    for (const auto &[cod, parinte, copii] : {std::tuple{"1", "0", false}, std::tuple{"10", "1", false}, std::tuple{"2", "0", true}}) {
        ds.Append();
        ds.FieldByName(QStringLiteral("Cod"))->SetValue(QString::fromLatin1(cod));
        ds.FieldByName(QStringLiteral("Parinte"))->SetValue(QString::fromLatin1(parinte));
        ds.FieldByName(QStringLiteral("Nume"))->SetValue(QString::fromLatin1(cod));
        ds.FieldByName(QStringLiteral("AreCopii"))->SetValue(copii);
        ds.Post();
    }
    ds.First();
    TDTClientTree tree;
    if (handler)   // the opposite of the rows, and of the column when that is asked too
        tree.OnGetHasChildren = [column](TClientDataSet &cursor, bool &has) {
            has = cursor.FieldByName(QStringLiteral("Cod"))->AsString() == QLatin1String(column ? "1" : "2");
        };
    tree.SetDBTreeFields({QStringLiteral("Cod"), QStringLiteral("Parinte"), QStringLiteral("Nume"), QStringLiteral("'0'"),
                          column ? QStringLiteral("AreCopii") : QString()});
    tree.SetDataSet(&ds);
    // Works on the root keys, whose nodes exist as soon as the data set is attached.
    const auto shows = [&](const char *key) {
        return tree.NodeOfKey(QString::fromLatin1(key))->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    };
    // QFETCH declares a variable with the column's name, so the lambda turns it into a value that
    // can be compared in place.
    QCOMPARE(shows("1"), [&] { QFETCH(bool, one); return one; }());
    QCOMPARE(shows("2"), [&] { QFETCH(bool, two); return two; }());
}

void tst_DBTreeView::filteredDataSetShowsItsRowsOnly()
{
    m_ds->SetFilter(QStringLiteral("Cod <> '10'"));
    m_ds->SetFiltered(true);
    m_ds->First();
    // 101 passes the filter while its parent 10 does not. It must not turn up as a root, so the
    // count stays at 2.
    QCOMPARE(m_tree->topLevelItemCount(), 2);
    QTreeWidgetItem *one = m_tree->NodeOfKey(QStringLiteral("1"));
    QCOMPARE(one->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);   // its child is filtered out
    one->setExpanded(true);
    QCOMPARE(one->childCount(), 0);
    QVERIFY(!m_tree->NodeOfKey(QStringLiteral("10")));
    m_ds->SetFiltered(false);
    // Keeps the event loop running until the node is there. It is looked up by key again instead
    // of through one, since the tree may have been rebuilt when the filter went.
    QTRY_VERIFY(m_tree->NodeOfKey(QStringLiteral("1")));
    m_tree->NodeOfKey(QStringLiteral("1"))->setExpanded(true);
    QVERIFY(m_tree->NodeOfKey(QStringLiteral("10")));
}

void tst_DBTreeView::imagesFollowTheChildren()
{
    QList<QIcon> images;
    // Plain colours, so that one pixel tells which image a node took.
    for (const QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow)}) {
        QPixmap p(16, 16);
        p.fill(c);
        images << QIcon(p);
    }
    QVERIFY(m_tree->NodeOfKey(QStringLiteral("1"))->icon(0).isNull());   // none until set
    m_tree->SetImages(images);
    // In order: with children, without children, then the same two when selected. Class 1 has a
    // child and takes 0 (red) and 2 (blue); class 2 has none and takes 1 (green) and 3 (yellow).
    m_tree->SetDBTreeImages({0, 1, 2, 3});
    // Reads the middle pixel of the 16 by 16 image, drawn in the asked mode.
    const auto colour = [](QTreeWidgetItem *node, QIcon::Mode mode) {
        return node->icon(0).pixmap(16, mode).toImage().pixelColor(8, 8);
    };
    QTreeWidgetItem *one = m_tree->NodeOfKey(QStringLiteral("1")), *two = m_tree->NodeOfKey(QStringLiteral("2"));
    QCOMPARE(colour(one, QIcon::Normal), QColor(Qt::red));
    QCOMPARE(colour(one, QIcon::Selected), QColor(Qt::blue));
    QCOMPARE(colour(two, QIcon::Normal), QColor(Qt::green));
    QCOMPARE(colour(two, QIcon::Selected), QColor(Qt::yellow));
    one->setExpanded(true);   // nodes made later take them too
    // Node 10 has the child 101, so it takes the red image and not the green one.
    QCOMPARE(colour(one->child(0), QIcon::Normal), QColor(Qt::red));
}

QTEST_MAIN(tst_DBTreeView)
#include "tst_DBTreeView.moc"
