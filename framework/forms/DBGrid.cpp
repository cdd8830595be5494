/*
 * Shows the rows of a client dataset in a table and keeps the view's current row and the dataset's
 * cursor in step. A row change in the view goes through currentChanged, which posts the record
 * being left and then moves the dataset; a move by the dataset comes back through followDataSet.
 * The shared flag m_following keeps one from setting off the other. Widths and positions are held
 * by field name, so sizeColumns can put them back after a model reset. Edits go through a delegate
 * that picks the editor by column, and exports run on a worker over a snapshot.
 */
#include "DBGrid.h"

#include "ClientDataSet.h"
#include "ClientDataSetModel.h"
#include "CsvWriter.h"
#include "ErrorHandler.h"
#include "FShowQuery.h"
#include "FileChoice.h"
#include "JobProgress.h"
#include "QirException.h"
#include "WorkbookWriter.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextStream>


namespace {

// Dates are edited with a calendar, drop-down columns with a list.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The drop-down entry is looked up before the field type, so a date field that has a list
        // gets the list and not the calendar.
        if (const TDBGrid::DropDown *d = dropDown(index)) {
            auto *e = new QComboBox(parent);
            // The blank entry carries a null value, so choosing it hands null to the model.
            // setEditorData counts on it being at index 0.
            e->addItem(QString(), QVariant());
            for (const QString &v : d->values)
                e->addItem(v, v);
            if (d->list && d->list->Active()) {
                // Read without moving the list's cursor, which other controls may follow.
                const int key = d->list->FieldIndex(d->keyField);
                QList<int> shown;
                for (const QString &f : d->shownFields)
                    shown.append(d->list->FieldIndex(f));
                // A negative key index ends the loop before the first row and leaves the blank
                // entry alone in a list without fixed values. A shown field with a negative index
                // is just left out of the text. A row whose shown values are 12 and Main reads "12
                // - Main", while the entry's data is the key value.
                for (int r = 0; key >= 0 && r < d->list->RecordCount(); ++r) {
                    QStringList parts;
                    for (int c : shown)
                        if (c >= 0)
                            parts.append(d->list->RecordValue(r, c).toString());
                    e->addItem(parts.join(QStringLiteral(" - ")), d->list->RecordValue(r, key));
                }
            }
            return e;
        }
        if (isDateColumn(index)) {
            auto *e = new QDateEdit(parent);
            e->setCalendarPopup(true);
            e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            return e;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *e = qobject_cast<QComboBox *>(editor)) {
            const QVariant v = index.data(TClientDataSetModel::ValueRole);
            int at = 0;
            // The search starts at 1 because entry 0 is the blank one, and stops at the first
            // match. Values are compared as text, so a number 5 in the field finds the text "5" of
            // a pick list. A null value, or one that is not in the list, leaves the blank entry
            // selected.
            for (int i = 1; i < e->count() && at == 0; ++i)
                if (!v.isNull() && e->itemData(i).toString() == v.toString())
                    at = i;
            e->setCurrentIndex(at);
            return;
        }
        if (auto *e = qobject_cast<QDateEdit *>(editor)) {
            const QDate d = index.data(TClientDataSetModel::ValueRole).toDate();
            // A QDateEdit has to hold some date, so an empty field opens the editor on today.
            e->setDate(d.isValid() ? d : QDate::currentDate());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // Qt calls this from its own event code, which an exception must not pass through, so a
        // value refused on the way to the dataset is dealt with here.
        RunHandled([&] {
            if (auto *e = qobject_cast<QDateEdit *>(editor))
                model->setData(index, e->date(), TClientDataSetModel::ValueRole);
            else if (auto *c = qobject_cast<QComboBox *>(editor))
                model->setData(index, c->currentData(), TClientDataSetModel::ValueRole);
            else
                QStyledItemDelegate::setModelData(editor, model, index);
        });
    }

private:
    const TDBGrid::DropDown *dropDown(const QModelIndex &index) const
    {
        const TField *f = m_grid->fieldAt(index.column());
        return f ? m_grid->dropDownOf(f->FieldName()) : nullptr;
    }
    bool isDateColumn(const QModelIndex &index) const
    {
        const TField *f = m_grid->fieldAt(index.column());
        return f && f->DataType() == FieldType::Date;
    }
    TDBGrid *m_grid;
};

} // namespace

// The order of the steps below matters: the header is replaced before it is set up, and the
// model's signals are connected partly before and partly after setModel.
TDBGrid::TDBGrid(QWidget *parent, const QString &name) : QTableView(parent), m_model(new TClientDataSetModel(nullptr, this))
{
    setObjectName(name);
    setItemDelegate(new GridDelegate(this));
    setAlternatingRowColors(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xFA, 0xFA, 0xFA));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    setWordWrap(false);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One row height for all rows: nothing is measured while scrolling.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setVisible(false);
    // This replaces the table's default header, so it has to come before the settings and the
    // sectionClicked connection below, which would otherwise go to the header being thrown away.
    setHorizontalHeader(new TMultiLevelHeader(this));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::titleClicked);
    // While rows come and go the view moves by itself; that is not the user leaving a record.
    // The holds run before the view's own handlers, the releases after them.
    const auto hold = [this] { m_following = true; };
    // The flag is cleared first because followDataSet returns at once while it is set. The call
    // then catches up with moves of the dataset that were ignored during the hold.
    const auto release = [this] {
        m_following = false;
        if (TClientDataSet *ds = dataSet())
            followDataSet(ds->CurrentRow());
    };
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, hold);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, hold);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, hold);
    // The layout has to be read before the reset, while the header still has its sections and the
    // columns still lead to their fields.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TDBGrid::rememberColumns);
    connect(m_model, &TClientDataSetModel::currentRowChanged, this, &TDBGrid::followDataSet);
    // Qt runs slots in the order they were connected, and setModel connects the view's own.
    // Connections made above it therefore run before the view reacts, and those made below it run
    // afterwards. It also creates the selection model that the disconnect below works on.
    setModel(m_model);
    // The view posts the record itself when the user leaves it; a move made by the dataset (an
    // append, a locate) must not post the record it just opened.
    disconnect(selectionModel(), SIGNAL(currentRowChanged(QModelIndex,QModelIndex)), m_model, SLOT(submit()));
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, release);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, release);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, release] {
        sizeColumns();
        showSortIndicator();
        release();
    });
}

void TDBGrid::setDataSet(TClientDataSet *ds)
{
    m_model->setDataSet(ds);
    sizeColumns();
    showSortIndicator();
    if (ds)
        followDataSet(ds->CurrentRow());
}

TClientDataSet *TDBGrid::dataSet() const { return m_model->dataSet(); }

TField *TDBGrid::fieldAt(int column) const { return m_model->fieldAt(column); }

int TDBGrid::columnOfField(const QString &fieldName) const { return m_model->columnOf(fieldName); }

void TDBGrid::refreshColumns()
{
    m_model->refreshColumns();
    sizeColumns();
}

void TDBGrid::rememberColumns()
{
    const QList<TFBSaveForm::GridColumn> now = columnLayout();
    // A header with no shown columns, as when the dataset has no fields, must not wipe out the
    // layout remembered earlier.
    if (now.isEmpty())
        return;
    m_order = now;
    for (const TFBSaveForm::GridColumn &c : now)
        m_widths.insert(c.columnName.toLower(), c.width);
}

void TDBGrid::sizeColumns()
{
    // From the fields' display widths or the remembered widths, never from the rows.
    const int ch = fontMetrics().averageCharWidth();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        TField *f = fieldAt(c);
        if (!f)
            continue;
        const int remembered = m_widths.value(f->FieldName().toLower(), 0);
        const int title = horizontalHeader()->fontMetrics().horizontalAdvance(f->DisplayLabel()) + 16;
        // A remembered width is taken as it is; a computed one is kept between 40 and 400 pixels.
        // With characters 7 pixels wide, a display width of 10 gives 10 * 7 + 12 = 82; a title 90
        // pixels wide gives 90 + 16 = 106, so the column gets 106.
        setColumnWidth(c, remembered > 0 ? remembered : qBound(40, qMax(f->DisplayWidth() * ch + 12, title), 400));
    }
    QHeaderView *h = horizontalHeader();
    for (const TFBSaveForm::GridColumn &c : std::as_const(m_order)) {
        const int logical = columnOfField(c.columnName);
        if (logical < 0)
            continue;   // a column that is gone
        // A remembered position may lie past the end when there are fewer columns now: position 7
        // in a header of 5 sections becomes 4.
        const int to = qBound(0, c.indexId, h->count() - 1);
        if (h->visualIndex(logical) != to)
            h->moveSection(h->visualIndex(logical), to);
    }
}

void TDBGrid::setPickList(const QString &fieldName, const QStringList &values)
{
    // The key is put in lower case here and in dropDownOf, so field names match whatever their
    // case. A second call for the same field replaces the earlier entry, whether that was a pick
    // list or a dataset.
    m_dropDowns.insert(fieldName.toLower(), DropDown{values, nullptr, {}, {}});
}

void TDBGrid::setDropDown(const QString &fieldName, TClientDataSet *list, const QString &keyField,
                          const QStringList &shownFields)
{
    // The list is kept as a plain pointer and is not owned: it must stay alive as long as this
    // entry can be used to open an editor.
    m_dropDowns.insert(fieldName.toLower(), DropDown{{}, list, keyField, shownFields});
}

const TDBGrid::DropDown *TDBGrid::dropDownOf(const QString &fieldName) const
{
    // The answer points into the hash, so it is for immediate use: a later setPickList or
    // setDropDown may move the entries.
    const auto it = m_dropDowns.constFind(fieldName.toLower());
    return it == m_dropDowns.constEnd() ? nullptr : &it.value();
}

void TDBGrid::setSavedLayout(const QList<TFBSaveForm::GridColumn> &columns)
{
    m_order = columns;
    // sizeColumns moves the sections one by one in this order. Going from left to right keeps
    // later moves from upsetting positions already filled. Widths that are not positive are
    // skipped below, so those columns keep a remembered or computed width.
    std::sort(m_order.begin(), m_order.end(), [](const auto &a, const auto &b) { return a.indexId < b.indexId; });
    for (const TFBSaveForm::GridColumn &c : columns)
        if (c.width > 0)
            m_widths.insert(c.columnName.toLower(), c.width);
    sizeColumns();
}

QList<TFBSaveForm::GridColumn> TDBGrid::columnLayout() const
{
    QList<TFBSaveForm::GridColumn> list;
    const QHeaderView *h = horizontalHeader();
    for (int logical = 0; logical < h->count(); ++logical) {
        const TField *f = fieldAt(logical);
        if (!f || h->isSectionHidden(logical))
            continue;
        // The position stored is the visual one, which changes when the user drags a column, while
        // the logical index stays the same.
        list.append({f->FieldName(), h->visualIndex(logical), columnWidth(logical)});
    }
    return list;
}

void TDBGrid::followDataSet(int row)
{
    if (m_following)
        return;
    // setCurrentIndex calls currentChanged before it returns; the flag makes that call stop early,
    // so the dataset is not posted or moved again. The current column is kept, or column 0 when
    // there is no current cell. A row outside the model leaves the current cell where it is.
    m_following = true;
    const int col = qMax(0, currentIndex().column());
    if (row >= 0 && row < model()->rowCount())
        setCurrentIndex(model()->index(row, col));
    m_following = false;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Moving between cells of the same record is not leaving it, so nothing is posted then.
    if (m_following || !current.isValid() || (previous.isValid() && current.row() == previous.row()))
        return;
    TClientDataSet *ds = dataSet();
    if (!ds || !ds->Active())
        return;
    try {
        // The post must come before the move, while the dataset still stands on the record being
        // left. When it throws, setCurrentRow is not reached and the dataset keeps its place.
        m_model->submit();
        m_model->setCurrentRow(current.row());
    } catch (...) {
        // A refused move (an open document, a row that does not post) puts the grid back.
        QMetaObject::invokeMethod(this, [this] { if (dataSet()) followDataSet(dataSet()->CurrentRow()); },
                                  Qt::QueuedConnection);
        ErrorHandler::instance().HandleCurrentException();
    }
}

void TDBGrid::SortByColumn(int column)
{
    TClientDataSet *ds = dataSet();
    TField *f = fieldAt(column);
    if (!ds || !ds->Active() || !f)
        return;
    // The dataset itself is ordered, so the screen order is the order code walks in.
    ds->SetIndexFieldNames(f->FieldName());
}

void TDBGrid::showSortIndicator()
{
    TClientDataSet *ds = dataSet();
    // The arrow goes to the first field of the order: with "Date;Number" it stands on the Date
    // column. With no order, or when that field has no column, the arrow is hidden.
    const QString first = ds ? ds->IndexFieldNames().section(QLatin1Char(';'), 0, 0).trimmed() : QString();
    const int column = first.isEmpty() ? -1 : columnOfField(first);
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
}

void TDBGrid::titleClicked(int column)
{
    // The sectionClicked signal does not carry the modifier keys, so they are read before the
    // sort, which may take time. A Shift click orders the column first, if SortOnTitleClick is on,
    // and then asks for the text.
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    if (SortOnTitleClick)
        RunHandled([&] { SortByColumn(column); });
    if (shift)
        AskSearch(column);
}

void TDBGrid::AskSearch(int column)
{
    TField *f = fieldAt(column);
    if (!f)
        return;
    QString value;
    if (!InputQuery(this, QStringLiteral("Cautare dupa camp ") + f->DisplayLabel(), QStringLiteral("Introduceti filtrarea"), value))
        return;
    try {
        if (!value.isEmpty())
            SearchInColumn(column, value);
    } catch (...) { // a search never disturbs the user
    }
}

bool TDBGrid::SearchInColumn(int column, const QString &text)
{
    TClientDataSet *ds = dataSet();
    const TField *f = fieldAt(column);
    if (!ds || !ds->Active() || !f)
        return false;
    // A closed dataset or a column without a field has already answered false, the same as a text
    // that is not found.
    return ds->Locate(f->FieldName(), {text}, true, true);
}

void TDBGrid::keyPressEvent(QKeyEvent *e)
{
    // The keypad flag is masked out before the comparison; with Shift or Alt held as well the
    // combination does not match.
    if (e->key() == Qt::Key_D && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        if (TClientDataSet *ds = dataSet())
            ShowDataSet(ds, this);
    }
    // A key that OnKeyDown reports as used does not reach the table, so it neither moves the
    // current cell nor starts an edit.
    if (OnKeyDown && OnKeyDown(e))
        return;
    QTableView::keyPressEvent(e);
}

void TDBGrid::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu popExcel(this);
    popExcel.setObjectName(QStringLiteral("popExcel"));
    QAction *export1 = popExcel.addAction(QStringLiteral("Export"));
    export1->setObjectName(QStringLiteral("Export1"));
    connect(export1, &QAction::triggered, this, [this] { RunHandled([this] { Export(); }); });
    // exec returns once the menu is closed, so the menu can live on the stack.
    popExcel.exec(e->globalPos());
}

void TDBGrid::Export()
{
    TClientDataSet *ds = dataSet();
    if (!ds || !ds->Active())
        return;
    const QString path = ChooseFile(this, {true, QStringLiteral("Export"),
                                           QStringLiteral("Excel (*.xlsx);;Text (*.csv *.txt)"), QStringLiteral("xlsx"), {}});
    if (path.isEmpty())
        return;
    if (const QString file = ExportToFile(path); !file.isEmpty())
        OpenDocument(file);
}

QList<TExportTable::Column> TDBGrid::ShownColumns() const
{
    QList<TExportTable::Column> cols;
    const QHeaderView *h = horizontalHeader();
    TClientDataSet *ds = dataSet();
    for (int visual = 0; ds && visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        const TField *f = fieldAt(logical);
        // A grid column's number need not be the field's number in the dataset, so the field is
        // looked up by name. Walking visual positions gives the export the order seen on screen.
        if (f && !h->isSectionHidden(logical))
            cols.append({ds->FieldIndex(f->FieldName()), model()->headerData(logical, Qt::Horizontal).toString()});
    }
    return cols;
}

QString TDBGrid::ExportToFile(const QString &path) const
{
    TClientDataSet *ds = dataSet();
    if (!ds || !ds->Active())
        RaiseError(QStringLiteral("Pentru export, trebuie sa aveti date in lista!"));
    const bool text = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) || path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
    // The name written can differ from the name asked for, which is why the final one is returned.
    // The test above ignores case, so "list.CSV" counts as text.
    const QString file = text ? path : TWorkbookWriter::WithExtension(path);
    // The snapshot and the column list are taken as the lambda is built, on the calling thread.
    // The worker then uses these and touches neither the grid nor the live dataset.
    const bool done = RunWithProgress(const_cast<TDBGrid *>(this), QStringLiteral("Export..."),
                                      [snapshot = std::shared_ptr<TClientDataSet>(ds->Snapshot()), columns = ShownColumns(), text,
                                       file](TWorkerJob::TControl &control) mutable {
                                          // The worker's own copy of the rows, freed on the worker.
                                          const std::shared_ptr<TClientDataSet> rows = std::move(snapshot);
                                          // The table is built over the rows and declared after
                                          // them, so it is destroyed before they are freed.
                                          TExportTable table(*rows, columns);
                                          table.OnProgress = [&control](int done, int total) { control.Progress(done, total); };
                                          if (text)
                                              TCsvWriter::Write(table, file);
                                          else
                                              TWorkbookWriter::WriteRapid(table, file);
                                      });
    return done ? file : QString();
}

void TDBGrid::setEditable(bool editable)
{
    m_editable = editable;
    setEditTriggers(editable ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                | QAbstractItemView::AnyKeyPressed)
                             : QAbstractItemView::NoEditTriggers);
}

int AutoSizeGridColumns(TDBGrid *grid, int rows)
{
    const QAbstractItemModel *m = grid->model();
    const QHeaderView *h = grid->horizontalHeader();
    const QFontMetrics titleFont = h->fontMetrics();
    const QFontMetrics cellFont = grid->fontMetrics();
    // the room a cell keeps around its text
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 2;
    const int n = qMin(rows, m->rowCount());
    int total = 0;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (h->isSectionHidden(c))
            continue;
        int width = titleFont.horizontalAdvance(m->headerData(c, Qt::Horizontal).toString() + QStringLiteral("   "));
        // The first rows, and the last ones, where reports put their totals (the widest numbers);
        // no rows asked for: the titles alone.
        const auto fit = [&](int r) { width = qMax(width, cellFont.horizontalAdvance(m->index(r, c).data().toString()) + margin); };
        for (int r = 0; r < n; ++r)
            fit(r);
        // The start is never below n, so no row is measured twice: with 10 rows asked for out of
        // 12 it begins at 10, not at 9; out of 100 it measures 97 to 99.
        for (int r = qMax(n, m->rowCount() - 3); rows > 0 && r < m->rowCount(); ++r)
            fit(r);
        grid->setColumnWidth(c, width);
        total += width;
    }
    // Columns adding up to 900 in a viewport of 800 answer 100, the part that does not fit.
    return total - grid->viewport()->width();
}

// --- TMultiLevelHeader --------------------------------------------------------------------------

TMultiLevelHeader::TMultiLevelHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

QStringList TMultiLevelHeader::Levels(int logical) const
{
    // "Sold initial|Debit" gives two levels. An empty title still gives one empty part, while a
    // header without a model gives none.
    return model() ? model()->headerData(logical, orientation()).toString().split(u'|') : QStringList();
}

int TMultiLevelHeader::LevelCount() const
{
    int levels = 1;
    // Hidden sections are passed over, so hiding the last column with a "|" title brings the
    // header back to a single row.
    for (int i = 0; model() && i < count(); ++i)
        if (!isSectionHidden(i))
            levels = qMax(levels, int(Levels(i).size()));
    return levels;
}

QSize TMultiLevelHeader::sectionSizeFromContents(int logical) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logical);
    const int levels = LevelCount();
    // With a font 16 pixels high, two levels take 2 * (16 + 6) = 44 pixels. The width stays as the
    // base class worked it out.
    if (levels > 1)
        size.setHeight(levels * (fontMetrics().height() + 6));
    return size;
}

void TMultiLevelHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    const int levels = LevelCount();
    if (levels == 1) {
        QHeaderView::paintSection(painter, rect, logical);
        return;
    }
    const QStringList parts = Levels(logical);
    // The division drops the remainder, which the last title picks up by reaching down to the
    // bottom of the section: 45 pixels over 2 levels give rows of 22 and 23.
    const int rowHeight = rect.height() / levels;
    // Whether the section at visual position v is under the same title as this one down to level k.
    const auto sameGroup = [&](int v, int k) {
        if (v < 0 || v >= count())
            return false;
        const int other = logicalIndex(v);
        if (isSectionHidden(other))
            return false;
        const QStringList o = Levels(other);
        // All titles from the top down to level k must agree, so "A|B|x" and "C|B|y" do not share
        // B. Both columns must also have a title below level k: the last title of a column is not
        // merged with a neighbour's, even when the texts are equal.
        return o.size() > k + 1 && parts.size() > k + 1 && o.mid(0, k + 1) == parts.mid(0, k + 1);
    };
    for (int k = 0; k < parts.size(); ++k) {
        QRect cell(rect.left(), rect.top() + k * rowHeight, rect.width(), rowHeight);
        if (k == parts.size() - 1) {
            cell.setBottom(rect.bottom());   // the last title of a column fills the rows below it
        } else {
            // A group title spans its columns: each column paints its own part of the cell.
            int first = visualIndex(logical), last = first;
            // The walk follows visual positions, so a group splits when the user drags another
            // column into it. A hidden section ends it too.
            while (sameGroup(first - 1, k))
                --first;
            while (sameGroup(last + 1, k))
                ++last;
            // Positions are shifted by the difference between the given rectangle and the
            // section's place in the viewport, so they fit the painter's coordinates. For two
            // sections of 80 pixels at 100 and 180, painting the second gives left 100 and right
            // 260; the right edge is set to 259 because QRect counts its last pixel.
            const int left = sectionViewportPosition(logicalIndex(first)) + (rect.left() - sectionViewportPosition(logical));
            const int right = sectionViewportPosition(logicalIndex(last)) + sectionSize(logicalIndex(last))
                              + (rect.left() - sectionViewportPosition(logical));
            cell.setLeft(left);
            cell.setRight(right - 1);
        }
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = cell;
        opt.section = logical;
        opt.text = parts[k];
        opt.textAlignment = k == parts.size() - 1 ? defaultAlignment() : Qt::AlignCenter;
        opt.position = QStyleOptionHeader::Middle;
        painter->save();
        // The whole group cell is drawn for each of its columns but clipped to the section being
        // painted. The pieces join into one centred title, and neighbours are not painted over.
        // The restore below lifts the clip before the next level.
        painter->setClipRect(rect.intersected(QRect(rect.left(), cell.top(), rect.width(), cell.height())));
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
    }
}
