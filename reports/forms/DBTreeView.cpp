/*
 * Shows the rows of a dataset as a tree, linked by key and parent fields, and keeps the focused
 * node and the dataset's current row together in both directions. rebuild() makes only the root
 * nodes; buildChildren() adds a level when it is opened or when the current row lies below it.
 * Rows are read through m_cursor, a clone, so that reading does not move the dataset. Two maps
 * index the rows by key and by parent, and m_nodes holds the nodes made so far. m_nesting is above
 * zero while the tree changes itself, which stops each side from answering the other's move.
 */
#include "DBTreeView.h"

#include "ClientDataSet.h"
#include "DataSetHelpers.h"
#include "MessageDialog.h"
#include "QirException.h"

#include <QStyle>

namespace {
// Set once a node's children have been made. It must differ from the other roles kept on the same
// items.
constexpr int BuiltRole = Qt::UserRole + 3;

// Null becomes an empty part, which partsMatch accepts against anything.
QString valueText(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }

// A filter literal as its bare text: "'0'" is 0.
QString unquote(const QString &literal)
{
    const QString t = literal.trimmed();
    // Doubled quotes inside become single ones: 'a''b' with its outer quotes gives a'b.
    if (t.size() >= 2 && t.startsWith(u'\'') && t.endsWith(u'\''))
        return t.mid(1, t.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    return t;
}

// Parent keys match part by part; an empty part on either side matches anything.
bool partsMatch(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // "0;5" matches "0;" but not "0;6", and texts with a different number of parts do not match.
    // Against the root value "0", an empty parent therefore counts as root.
    const QStringList pa = a.split(u';'), pb = b.split(u';');
    if (pa.size() != pb.size())
        return false;
    for (int i = 0; i < pa.size(); ++i)
        if (!pa[i].isEmpty() && !pb[i].isEmpty() && pa[i] != pb[i])
            return false;
    return true;
}
} // namespace

TDTClientTree::TDTClientTree(QWidget *parent, const QString &name) : QTreeWidget(parent)
{
    setObjectName(name);
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    // Children are created on the first expansion, so a large table does not become nodes all at
    // once.
    connect(this, &QTreeWidget::itemExpanded, this, &TDTClientTree::buildChildren);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { nodeFocused(current); });
}

TDTClientTree::~TDTClientTree()
{
    // Cut before the members go, so that no dataset signal reaches a tree that is half destroyed.
    for (const auto &c : m_connections)
        disconnect(c);
}

void TDTClientTree::SetDataSet(TClientDataSet *dataSet)
{
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_ds = dataSet;
    if (m_ds) {
        m_connections << connect(m_ds, &TClientDataSet::modelReset, this, &TDTClientTree::rebuild);
        m_connections << connect(m_ds, &TClientDataSet::rowInserted, this, &TDTClientTree::rowsChanged);
        m_connections << connect(m_ds, &TClientDataSet::rowRemoved, this, &TDTClientTree::rowsChanged);
        m_connections << connect(m_ds, &TClientDataSet::rowChanged, this, &TDTClientTree::currentRowEdited);
        m_connections << connect(m_ds, &TClientDataSet::currentRowChanged, this, &TDTClientTree::currentRowChanged);
        // A dataset opened after it was assigned gets its tree here. Once m_cursor exists, changes
        // between browsing and editing are ignored, as they need no rebuild.
        m_connections << connect(m_ds, &TClientDataSet::stateChanged, this, [this](TDataSetState s) {
            if (s == TDataSetState::Inactive)
                clearTree();
            else if (!m_cursor)
                rebuild();
        });
        m_connections << connect(m_ds, &QObject::destroyed, this, [this] { m_ds = nullptr; clearTree(); });
    }
    rebuild();
}

void TDTClientTree::SetDBTreeFields(const TDBTreeFields &fields)
{
    m_fields = fields;
    rebuild();
}

void TDTClientTree::SetColumns(const QList<TDTDBVirtualTreeColumn> &columns)
{
    m_columns = columns;
    // The tree keeps at least one column, since without configured columns the list field is shown
    // in column 0 under a hidden header.
    setColumnCount(qMax(1, int(columns.size())));
    setHeaderHidden(columns.isEmpty());
    QStringList titles;
    for (const TDTDBVirtualTreeColumn &c : columns)
        titles << (c.Caption.isEmpty() ? c.FieldName : c.Caption);
    if (!titles.isEmpty())
        setHeaderLabels(titles);
    rebuild();
}

void TDTClientTree::SetImages(const QList<QIcon> &images)
{
    m_imageList = images;
    for (QTreeWidgetItem *node : std::as_const(m_nodes))
        applyImage(node);
}

void TDTClientTree::SetDBTreeImages(const TDBTreeImages &images)
{
    m_images = images;
    for (QTreeWidgetItem *node : std::as_const(m_nodes))
        applyImage(node);
}

void TDTClientTree::applyImage(QTreeWidgetItem *node) const
{
    // Uses the flag stored by createNode, so changing the images needs no reading of rows. An
    // index outside the list, such as -1, adds no picture for that mode.
    const bool hasChildren = node->data(0, HasChildrenRole).toBool();
    const int normal = hasChildren ? m_images.HasChildrenImageIndex : m_images.NoChildrenImageIndex;
    const int selected = hasChildren ? m_images.HasChildrenSelectedIndex : m_images.NoChildrenSelectedIndex;
    const int extent = iconSize().isValid() ? iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    QIcon icon;
    if (normal >= 0 && normal < m_imageList.size())
        icon.addPixmap(m_imageList[normal].pixmap(extent), QIcon::Normal);
    if (selected >= 0 && selected < m_imageList.size())
        icon.addPixmap(m_imageList[selected].pixmap(extent), QIcon::Selected);
    node->setIcon(0, icon);
}

QStringList TDTClientTree::fieldList(const QString &names) const
{
    QStringList l;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts))
        l << n.trimmed();
    return l;
}

bool TDTClientTree::ready() const
{
    if (!m_ds || !m_ds->Active())
        return false;
    // Key, parent and list fields must be both named and present in the open dataset; otherwise
    // rebuild() leaves the tree empty.
    const QStringList needed = fieldList(m_fields.KeyFieldName) + fieldList(m_fields.ParentFieldName)
                               + fieldList(m_fields.ListFieldName);
    if (fieldList(m_fields.KeyFieldName).isEmpty() || fieldList(m_fields.ParentFieldName).isEmpty()
        || fieldList(m_fields.ListFieldName).isEmpty())
        return false;
    for (const QString &f : needed)
        if (!m_ds->FindField(f))
            return false;
    return true;
}

QString TDTClientTree::rowText(int row, const QList<int> &columns) const
{
    // Rows count from 0, and a negative column, for a field that was not found, gives an empty
    // part. Several fields are joined with ";", so key fields 7 and 2 give "7;2". currentText must
    // join the same way, because its result is looked up among keys made here.
    if (columns.size() == 1)
        return columns[0] < 0 ? QString() : valueText(m_cursor->RecordValue(row, columns[0]));
    QStringList parts;
    for (int c : columns)
        parts << (c < 0 ? QString() : valueText(m_cursor->RecordValue(row, c)));
    return parts.join(u';');
}

QList<int> TDTClientTree::columnsOf(const QStringList &fieldNames) const
{
    QList<int> l;
    for (const QString &f : fieldNames)
        l << m_cursor->FieldIndex(f);
    return l;
}

QString TDTClientTree::currentText(const QStringList &fieldNames) const
{
    QStringList parts;
    for (const QString &f : fieldNames)
        parts << valueText(m_ds->FieldByName(f)->Value());
    return parts.join(u';');
}

QString TDTClientTree::rootParent() const { return unquote(m_fields.ParentOfRootValue); }

QString TDTClientTree::KeyOf(const QTreeWidgetItem *node) const
{
    return node ? node->data(0, KeyRole).toString() : QString();
}

void TDTClientTree::clearTree()
{
    // Clearing changes the current item, and the raised counter keeps that from moving the
    // dataset. m_nodes must be emptied as well, because its pointers lead to deleted items.
    m_nesting++;
    clear();
    m_nesting--;
    m_nodes.clear();
    m_children.clear();
    m_rowOfKey.clear();
    m_indexValid = false;
    m_cursor.reset();
}

void TDTClientTree::buildIndex()
{
    m_children.clear();
    m_rowOfKey.clear();
    const int n = m_cursor->RecordCount();
    m_children.reserve(n);
    m_rowOfKey.reserve(n);
    // Rows with (key, parent) of (1,0), (2,1), (3,1) give m_children["1"] = [1, 2] and
    // m_rowOfKey["3"] = 2. Children keep the order of the dataset.
    for (int row = 0; row < n; ++row) {
        m_children[rowText(row, m_parentCols)].append(row);
        m_rowOfKey.insert(rowText(row, m_keyCols), row);
    }
    m_indexValid = true;
}

void TDTClientTree::rebuild()
{
    clearTree();
    if (!ready())
        return;
    BusyCursor busy;
    m_cursor = std::make_unique<TClientDataSet>();
    m_cursor->CloneCursor(m_ds, false);
    m_keyCols = columnsOf(fieldList(m_fields.KeyFieldName));
    m_parentCols = columnsOf(fieldList(m_fields.ParentFieldName));
    m_listCols = columnsOf({m_fields.ListFieldName});
    QStringList shown;
    for (const TDTDBVirtualTreeColumn &c : std::as_const(m_columns))
        shown << c.FieldName;
    m_shownCols = columnsOf(shown);
    buildIndex();
    const QString root = rootParent();
    // Rows whose parent is exactly the root value come first. The looser match by parts is added
    // only for a root of several parts or when no exact row exists, so a table with empty parents
    // still shows its roots.
    QList<int> rows = m_children.value(root);
    if (root.contains(u';') || rows.isEmpty())
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
            if (it.key() != root && partsMatch(it.key(), root))
                rows += it.value();
    // The hash gives its groups in no fixed order; sorting the row numbers brings back the order
    // of the dataset.
    std::sort(rows.begin(), rows.end());
    // One insertion for the whole level: the view lays itself out once.
    QList<QTreeWidgetItem *> items;
    for (int row : rows)
        items << createNode(nullptr, row, false);
    m_nesting++;
    addTopLevelItems(items);
    m_nesting--;
    SelectCurrentRow();
}

QTreeWidgetItem *TDTClientTree::createNode(QTreeWidgetItem *parentNode, int row, bool attach)
{
    const QString key = rowText(row, m_keyCols);
    // A key stands for one node, so a second node with the same key would break the lookup and is
    // refused.
    if (m_nodes.contains(key))
        RaiseError(QStringLiteral("Duplicate list Key %1").arg(key));
    auto *item = new QTreeWidgetItem;
    item->setData(0, KeyRole, key);
    item->setData(0, ParentRole, rowText(row, m_parentCols));
    if (m_shownCols.isEmpty())
        item->setText(0, rowText(row, m_listCols));
    else
        for (int c = 0; c < m_shownCols.size(); ++c)
            item->setText(c, rowText(row, {m_shownCols[c]}));

    // The answer comes from the configured field if the dataset has it, else from the callback,
    // else from the index. Only the last one reads the actual child rows.
    bool hasChildren = false;
    if (!m_fields.HasChildrenFieldName.isEmpty() && m_cursor->FindField(m_fields.HasChildrenFieldName)) {
        hasChildren = m_cursor->RecordValue(row, m_cursor->FieldIndex(m_fields.HasChildrenFieldName)).toBool();
    } else if (OnGetHasChildren) {
        // Record numbers start at 1 while rows start at 0. The move is made on the clone, so the
        // user's current row stays.
        m_cursor->SetRecNo(row + 1);
        OnGetHasChildren(*m_cursor, hasChildren);
    } else {
        hasChildren = m_children.contains(key);
    }
    // The indicator is forced because the children do not exist yet; without it the user could not
    // open the node.
    item->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item->setData(0, HasChildrenRole, hasChildren);
    applyImage(item);
    m_nodes.insert(key, item);
    if (attach) {
        m_nesting++;
        if (parentNode)
            parentNode->addChild(item);
        else
            addTopLevelItem(item);
        m_nesting--;
    }
    // When attach is false the item is not in the tree yet, so a handler cannot rely on its parent
    // or position.
    if (OnDBTreeCreateNode) {
        m_cursor->SetRecNo(row + 1);
        OnDBTreeCreateNode(*this, item, *m_cursor);
    }
    return item;
}

void TDTClientTree::buildChildren(QTreeWidgetItem *node)
{
    if (!node || !m_cursor || node->data(0, BuiltRole).toBool())
        return;
    // Marked first, so a node without child rows is not searched again at each expansion. Rows
    // that already have a node, added singly by ensureNodeForCurrent, are skipped below.
    node->setData(0, BuiltRole, true);
    if (!m_indexValid)
        buildIndex();
    const QString key = KeyOf(node);
    QList<QTreeWidgetItem *> items;
    for (int row : m_children.value(key))
        if (!m_nodes.contains(rowText(row, m_keyCols)))
            items << createNode(node, row, false);
    m_nesting++;
    node->addChildren(items);
    m_nesting--;
}

bool TDTClientTree::ensureNodeForCurrent()
{
    if (!m_cursor || !m_ds || m_ds->IsEmpty())
        return false;
    if (!m_indexValid)
        buildIndex();
    const QString key = currentText(fieldList(m_fields.KeyFieldName));
    if (m_nodes.contains(key)) {
        m_reportedMissing.clear();
        return true;
    }
    const QStringList parents = fieldList(m_fields.ParentFieldName);
    const QString root = rootParent();
    // Walk up to a parent that is a node already (or the root level), then open the path down.
    QStringList chain;
    QString parent = currentText(parents);
    QSet<QString> seen;
    // Collects the ancestors that have no node yet. With only node 1 built and rows 2 under 1 and
    // 3 under 2, row 3 gives the chain [2] and stops at parent 1. Opening 1 then makes node 2, and
    // opening 2 makes node 3.
    while (!partsMatch(parent, root) && !m_nodes.contains(parent)) {
        const auto it = m_rowOfKey.constFind(parent);
        // Stops at a parent that no row has, or at one met before: if 5 is under 6 and 6 under 5,
        // the second visit to 5 ends the walk.
        if (it == m_rowOfKey.constEnd() || seen.contains(parent)) {
            if (m_reportedMissing == key)   // told once per row, not at every event of it
                return false;
            m_reportedMissing = key;
            MessageDialog(QStringLiteral("Can not find parent (%1=%2). Wrong database.").arg(m_fields.KeyFieldName, parent),
                          MsgDlgType::Information, MsgDlgBtn::OK);
            return false;
        }
        seen.insert(parent);
        chain.prepend(parent);
        parent = rowText(*it, m_parentCols);
    }
    // Null means that the chain starts at the top level.
    QTreeWidgetItem *anchor = partsMatch(parent, root) && !m_nodes.contains(parent) ? nullptr : m_nodes.value(parent);
    if (!chain.isEmpty() && !m_nodes.contains(chain.first())) {
        // The top of the chain hangs under the anchor (or is a root row added since the build).
        if (anchor)
            buildChildren(anchor);
        // An anchor built earlier does not look for new rows again, so a row added since then gets
        // its node singly.
        if (!m_nodes.contains(chain.first()))
            createNode(anchor, m_rowOfKey.value(chain.first()));
    }
    QTreeWidgetItem *node = anchor;
    for (const QString &k : chain) {
        node = m_nodes.value(k);
        buildChildren(node);
        m_nesting++;
        node->setExpanded(true);
        m_nesting--;
    }
    if (node && !node->data(0, BuiltRole).toBool())
        buildChildren(node);
    if (anchor && chain.isEmpty()) {
        buildChildren(anchor);
        m_nesting++;
        anchor->setExpanded(true);
        m_nesting--;
    }
    // The same case for the row itself: its parent was already built when the row arrived. With no
    // parent node it becomes a top-level item.
    if (!m_nodes.contains(key) && m_rowOfKey.contains(key))
        createNode(node, m_rowOfKey.value(key));
    return m_nodes.contains(key);
}

void TDTClientTree::focusNode(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // The dataset is already on this row; the counter keeps the new current item from sending it a
    // Locate.
    m_nesting++;
    if (QTreeWidgetItem *previous = currentItem(); previous && previous != node)
        previous->setSelected(false);
    for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    setCurrentItem(node);
    node->setSelected(true);
    scrollToItem(node);
    m_nesting--;
}

void TDTClientTree::SelectCurrentRow()
{
    // A row being inserted has no key yet: it gets its node once posted.
    if (!m_cursor || !m_ds || m_ds->IsEmpty() || m_ds->State() == TDataSetState::Insert)
        return;
    if (ensureNodeForCurrent())
        focusNode(m_nodes.value(currentText(fieldList(m_fields.KeyFieldName))));
}

void TDTClientTree::RefreshRoots()
{
    if (!m_cursor)
        return;
    if (!m_indexValid)
        buildIndex();
    // Only rows whose parent text equals the root value are considered here, without the match by
    // parts that rebuild() falls back on.
    const QList<int> roots = m_children.value(rootParent());
    if (roots.isEmpty())
        return;
    const QString key = rowText(roots.first(), m_keyCols);
    if (key != currentText(fieldList(m_fields.KeyFieldName)))
        if (QTreeWidgetItem *node = m_nodes.value(key))
            nodeFocused(node);
}

void TDTClientTree::nodeFocused(QTreeWidgetItem *current)
{
    // The way from tree to dataset: runs for a node the user chose, not for one the tree set
    // itself.
    if (m_nesting || !current || !m_ds || !m_cursor)
        return;
    if (!m_indexValid)
        buildIndex();
    const auto it = m_rowOfKey.constFind(KeyOf(current));
    if (it == m_rowOfKey.constEnd())
        return;
    const QStringList keys = fieldList(m_fields.KeyFieldName);
    QVariantList values;
    // The values are read from the row with their own types, not taken from the joined key text of
    // the node.
    for (const QString &f : keys)
        values << m_cursor->RecordValue(*it, m_cursor->FieldIndex(f));
    // Locate makes the dataset announce its new row, and the counter keeps currentRowChanged from
    // focusing the node again.
    m_nesting++;
    try {
        m_ds->Locate(keys.join(u';'), values);
    } catch (...) { // moving may be refused (a row in edit); the tree stays where the user put it
    }
    m_nesting--;
}

void TDTClientTree::currentRowChanged()
{
    if (m_nesting)
        return;
    SelectCurrentRow();
}

void TDTClientTree::rowsChanged()
{
    m_indexValid = false;
    if (!m_cursor)
        return;
    buildIndex();
    // A focused node whose row is gone gives its place to a sibling or its parent.
    QTreeWidgetItem *focused = currentItem();
    if (focused && !m_rowOfKey.contains(KeyOf(focused))) {
        QTreeWidgetItem *parent = focused->parent();
        const int index = parent ? parent->indexOfChild(focused) : indexOfTopLevelItem(focused);
        const int count = parent ? parent->childCount() : topLevelItemCount();
        auto sibling = [&](int i) { return parent ? parent->child(i) : topLevelItem(i); };
        // The next sibling is preferred, then the previous one, then the parent. For the last of
        // three nodes (index 2) this is index 1; an only child gives way to its parent.
        QTreeWidgetItem *next = index + 1 < count ? sibling(index + 1) : index > 0 ? sibling(index - 1) : parent;
        std::function<void(QTreeWidgetItem *)> forget = [&](QTreeWidgetItem *n) {
            for (int i = 0; i < n->childCount(); ++i)
                forget(n->child(i));
            m_nodes.remove(KeyOf(n));
        };
        // Deleting a node also deletes the nodes below it, so the whole branch must leave m_nodes
        // first or the map would keep dangling pointers.
        forget(focused);
        m_nesting++;
        if (next)
            setCurrentItem(next);
        delete focused;
        m_nesting--;
    }
    if (!m_nesting)
        SelectCurrentRow();
}

void TDTClientTree::currentRowEdited(int row)
{
    // The edit may have changed a key or a parent. The index is only marked here and built again
    // by the next method that needs it.
    m_indexValid = false;
    if (!m_cursor || !m_ds || row != m_ds->CurrentRow())
        return;
    QTreeWidgetItem *node = currentItem();
    const QString key = currentText(fieldList(m_fields.KeyFieldName));
    // The focused node is normally the edited one; if not, it is looked up by key. A row just
    // posted has no node yet, and SelectCurrentRow makes it.
    if (!node || KeyOf(node) != key) {
        node = m_nodes.value(key);
        if (!node) {
            SelectCurrentRow();
            return;
        }
    }
    if (m_columns.isEmpty())
        node->setText(0, currentText({m_fields.ListFieldName}));
    else
        for (int c = 0; c < m_columns.size(); ++c)
            if (m_ds->FindField(m_columns[c].FieldName))
                node->setText(c, currentText({m_columns[c].FieldName}));
    const QString parent = currentText(fieldList(m_fields.ParentFieldName));
    if (parent == node->data(0, ParentRole).toString())
        return;
    // Moved under another parent: the node goes with its children.
    QTreeWidgetItem *newParent = m_nodes.value(parent);
    // A new parent without a node, and not the root, leaves the node where it is.
    if (!newParent && !partsMatch(parent, rootParent()))
        return;
    m_nesting++;
    if (QTreeWidgetItem *old = node->parent())
        old->removeChild(node);
    else
        takeTopLevelItem(indexOfTopLevelItem(node));
    // Stored so that the next edit is compared with the new parent and does not move the node
    // again.
    node->setData(0, ParentRole, parent);
    if (newParent) {
        // Builds the parent's other children first. The moved node is still in m_nodes, so it is
        // not created twice and is added by hand below.
        buildChildren(newParent);
        if (node->parent() == nullptr && indexOfTopLevelItem(node) < 0)
            newParent->addChild(node);
        newParent->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        newParent->setExpanded(true);
    } else {
        addTopLevelItem(node);
    }
    // Taking the node out let the view pick another current item, so the focus is put back while
    // the counter is still raised.
    setCurrentItem(node);
    m_nesting--;
}
