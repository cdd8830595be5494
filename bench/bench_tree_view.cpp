// Opens the tree view over a client dataset of N rows (10,000 by default: a thousand roots with
// nine children each), expands every root, then selects the last row; opens it again over N
// roots (every row a node at once); prints each time. For
// comparison it times the same opening done the plain way, one filter of the rows per node to
// find its children, and prints the ratio. Usage: bench_tree_view [rows]
#include "ClientDataSet.h"
#include "DBTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
// Roots and their children through a filter per node, as a tree without an index must.
qint64 filterPerNode(TClientDataSet &source)
{
    QElapsedTimer t;
    t.start();
    TClientDataSet cursor;
    cursor.CloneCursor(&source, true);
    QStringList roots;
    cursor.SetFilter(QStringLiteral("Parinte = 0"));
    cursor.SetFiltered(true);
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        roots << cursor.FieldByName(QStringLiteral("Id"))->AsString();
    int nodes = int(roots.size());
    for (const QString &key : roots) {
        cursor.SetFilter(QStringLiteral("Parinte = %1").arg(key));   // the node's children
        for (cursor.First(); !cursor.Eof(); cursor.Next()) {
            ++nodes;
            // Has it children of its own? One more filtered look at the rows.
            TClientDataSet probe;
            probe.CloneCursor(&source, true);
            probe.SetFilter(QStringLiteral("Parinte = %1").arg(cursor.FieldByName(QStringLiteral("Id"))->AsString()));
            probe.SetFiltered(true);
            (void)probe.IsEmpty();
        }
    }
    std::printf("filter per node:  %d nodes\n", nodes);
    return t.elapsed();
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    const int perRoot = 10;

    TClientDataSet ds;
    ds.AddField(QStringLiteral("Id"), FieldType::Integer);
    ds.AddField(QStringLiteral("Parinte"), FieldType::Integer);
    ds.AddField(QStringLiteral("Nume"), FieldType::Text, 60);
    ds.CreateDataSet();
    ds.DisableControls();
    for (int i = 1; i <= rows; ++i) {
        ds.Append();
        ds.FieldByName(QStringLiteral("Id"))->SetValue(i);
        // Every tenth row is a root; the nine after it are its children.
        ds.FieldByName(QStringLiteral("Parinte"))->SetValue(i % perRoot == 1 ? 0 : i - (i - 1) % perRoot);
        ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Cont %1").arg(i));
        ds.Post();
    }
    ds.EnableControls();
    ds.First();

    QElapsedTimer t;
    t.start();
    TDTClientTree tree;
    tree.SetDBTreeFields({QStringLiteral("Id"), QStringLiteral("Parinte"), QStringLiteral("Nume"), QStringLiteral("0"), {}});
    tree.SetDataSet(&ds);
    const qint64 openMs = t.elapsed();
    t.restart();
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        tree.topLevelItem(i)->setExpanded(true);
    const qint64 expandMs = t.elapsed();
    t.restart();
    ds.Last();
    const qint64 selectMs = t.elapsed();
    const qint64 indexedMs = openMs + expandMs;
    std::printf("rows: %d, nodes built: %d\n", rows, tree.NodeCount());
    std::printf("tree open (roots): %lld ms\n", static_cast<long long>(openMs));
    std::printf("expand every root: %lld ms\n", static_cast<long long>(expandMs));
    std::printf("select last row:   %lld ms\n", static_cast<long long>(selectMs));
    // The same number of rows, every one a root: all of them nodes at once.
    TClientDataSet flat;
    flat.AddField(QStringLiteral("Id"), FieldType::Integer);
    flat.AddField(QStringLiteral("Parinte"), FieldType::Integer);
    flat.AddField(QStringLiteral("Nume"), FieldType::Text, 60);
    flat.CreateDataSet();
    flat.DisableControls();
    for (int i = 1; i <= rows; ++i) {
        flat.Append();
        flat.FieldByName(QStringLiteral("Id"))->SetValue(i);
        flat.FieldByName(QStringLiteral("Parinte"))->SetValue(0);
        flat.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Cont %1").arg(i));
        flat.Post();
    }
    flat.EnableControls();
    flat.First();
    t.restart();
    TDTClientTree flatTree;
    flatTree.SetDBTreeFields({QStringLiteral("Id"), QStringLiteral("Parinte"), QStringLiteral("Nume"), QStringLiteral("0"), {}});
    flatTree.SetDataSet(&flat);
    std::printf("tree open, %d roots: %lld ms\n", flatTree.NodeCount(), static_cast<long long>(t.elapsed()));

    if (argc > 2)   // "tree": the tree alone, for a profiler
        return 0;
    const qint64 plainMs = filterPerNode(ds);
    std::printf("parent index, open and expand all: %lld ms\n", static_cast<long long>(indexedMs));
    std::printf("filter per node, same nodes:       %lld ms\n", static_cast<long long>(plainMs));
    std::printf("ratio filter / index: %.1f\n", indexedMs > 0 ? double(plainMs) / double(indexedMs) : 0.0);
    return 0;
}
