#pragma once

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "ClientDataSet.h"

// Where the hierarchy of the rows lies: key and parent columns (several joined by ";", their
// values then joined by ";" too), the caption column, the parent value of the root rows (a filter
// literal: "'0'" for a text column) and an optional column telling whether a row has children.
struct TDBTreeFields
{
    QString KeyFieldName;
    QString ParentFieldName;
    QString ListFieldName;
    QString ParentOfRootValue;
    QString HasChildrenFieldName;
};

// The images of the nodes, indexes into the tree's image list; -1 shows none. A node with
// children takes the first pair, one without the second; the selected index serves while the
// node is selected.
struct TDBTreeImages
{
    int HasChildrenImageIndex = -1;
    int NoChildrenImageIndex = -1;
    int HasChildrenSelectedIndex = -1;
    int NoChildrenSelectedIndex = -1;
};

// A column shown beside the others: the field whose value it shows and its title (the field's
// name when empty).
struct TDTDBVirtualTreeColumn
{
    QString FieldName;
    QString Caption;
};

// A tree over a client dataset whose rows form a hierarchy, kept in step with the dataset's
// current row both ways. It reads through a cursor of its own cloned from the dataset, builds
// the children of a node when the node is first expanded, and finds them through an index of the
// rows by parent built once per change of the rows, so a list of ten thousand opens at once.
class TDTClientTree : public QTreeWidget
{
    Q_OBJECT
public:
    using TOnDBTreeCreateNode = std::function<void(TDTClientTree &, QTreeWidgetItem *, TClientDataSet &)>;
    using TDTOnGetFieldValue = std::function<void(TClientDataSet &, bool &hasChildren)>;

    explicit TDTClientTree(QWidget *parent = nullptr, const QString &name = {});
    ~TDTClientTree() override;

    void SetDataSet(TClientDataSet *dataSet);
    TClientDataSet *DataSet() const { return m_ds; }
    const TDBTreeFields &DBTreeFields() const { return m_fields; }
    void SetDBTreeFields(const TDBTreeFields &fields);     // rebuilds the tree
    // Columns shown beside each other; none: the caption alone.
    void SetColumns(const QList<TDTDBVirtualTreeColumn> &columns);
    const QList<TDTDBVirtualTreeColumn> &Columns() const { return m_columns; }
    // The image list and which of its images each kind of node shows.
    void SetImages(const QList<QIcon> &images);
    const TDBTreeImages &DBTreeImages() const { return m_images; }
    void SetDBTreeImages(const TDBTreeImages &images);

    TOnDBTreeCreateNode OnDBTreeCreateNode;
    TDTOnGetFieldValue OnGetHasChildren;

    QTreeWidgetItem *NodeOfKey(const QString &keyText) const { return m_nodes.value(keyText); }
    QString KeyOf(const QTreeWidgetItem *node) const;
    int NodeCount() const { return int(m_nodes.size()); }
    // Selects the node of the dataset's current row, building the path to it.
    void SelectCurrentRow();
    // The dataset goes back to the first root row when it stands elsewhere.
    void RefreshRoots();

    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int ParentRole = Qt::UserRole + 2;
    static constexpr int HasChildrenRole = Qt::UserRole + 4;

private:
    void rebuild();
    void clearTree();
    void applyImage(QTreeWidgetItem *node) const;
    void buildIndex();
    bool ready() const;
    QStringList fieldList(const QString &names) const;
    QString rowText(int row, const QList<int> &columns) const;       // in the private cursor
    QList<int> columnsOf(const QStringList &fieldNames) const;
    QString currentText(const QStringList &fieldNames) const;         // the dataset's current row
    QString rootParent() const;
    QTreeWidgetItem *createNode(QTreeWidgetItem *parentNode, int row, bool attach = true);
    void buildChildren(QTreeWidgetItem *node);
    bool ensureNodeForCurrent();
    void focusNode(QTreeWidgetItem *node);
    void nodeFocused(QTreeWidgetItem *current);
    void rowsChanged();
    void currentRowChanged();
    void currentRowEdited(int row);

    QPointer<TClientDataSet> m_ds;
    std::unique_ptr<TClientDataSet> m_cursor;   // the private clone
    TDBTreeFields m_fields;
    QList<TDTDBVirtualTreeColumn> m_columns;
    QList<QIcon> m_imageList;
    TDBTreeImages m_images;
    QList<int> m_keyCols, m_parentCols, m_listCols, m_shownCols;   // in the private cursor
    QMap<QString, QTreeWidgetItem *> m_nodes;   // by key text, ordinal order
    QHash<QString, QList<int>> m_children;      // parent key text -> rows of the private cursor
    QHash<QString, int> m_rowOfKey;
    bool m_indexValid = false;
    QString m_reportedMissing;                  // the row whose missing parent was reported
    int m_nesting = 0;                          // the tree itself moves the dataset
    QList<QMetaObject::Connection> m_connections;
};
