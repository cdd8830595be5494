#include "FShowQuery.h"

#include "ClientDataSet.h"
#include "DBGrid.h"
#include "ErrorHandler.h"
#include "FileChoice.h"
#include "QirException.h"

#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QVBoxLayout>

TFFShowQuery::TFFShowQuery(QObject *owner, TClientDataSet *ds, bool searchBox, QWidget *parent)
    : TFFBaseForm(owner, parent), m_ds(ds)
{
    setObjectName(searchBox ? QStringLiteral("FFShowQueryCX") : QStringLiteral("FFShowQuery"));
    setWindowFlag(Qt::Window);
    auto *layout = new QVBoxLayout(this);
    if (searchBox) {
        auto *panel3 = new QHBoxLayout;
        panel3->addWidget(new QLabel(QStringLiteral("Filtreaza:"), this));
        cxMaskEditCauta = new QLineEdit(this);
        cxMaskEditCauta->setObjectName(QStringLiteral("cxMaskEditCauta"));
        panel3->addWidget(cxMaskEditCauta, 1);
        layout->addLayout(panel3);
        connect(cxMaskEditCauta, &QLineEdit::textChanged, this, [this](const QString &t) {
            try {
                ApplySearch(t);
            } catch (...) { // the grid keeps its rows
            }
        });
    }
    DBGrid1 = new TDBGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setEditable(false);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setDataSet(ds);
    layout->addWidget(DBGrid1, 1);
    auto *panel2 = new QHBoxLayout;
    auto *exportButton = new QPushButton(QStringLiteral("Export"), this);
    exportButton->setObjectName(QStringLiteral("BitBtn1"));
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    panel2->addWidget(exportButton);
    panel2->addStretch();
    panel2->addWidget(ok);
    layout->addLayout(panel2);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        RunHandled([this] {
            if (!m_ds || !m_ds->Active())
                return;
            const QString path = ChooseFile(this, {true, QStringLiteral("Export"),
                                                   QStringLiteral("Tab delimited text file (*.csv)"), QStringLiteral("csv"), {}});
            if (path.isEmpty())
                return;
            ExportDataSet(*m_ds, path);
            OpenDocument(path);
        });
    });
    connect(ok, &QPushButton::clicked, this, [this] { finish(true); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { finish(true); });
}

void TFFShowQuery::finish(bool ok)
{
    m_accepted = ok;
    close();
}

bool TFFShowQuery::FormKeyDown(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        finish(true);
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        finish(false);
        return true;
    }
    return TFFBaseForm::FormKeyDown(e);
}

void TFFShowQuery::ApplySearch(const QString &text)
{
    if (!m_ds || !m_ds->Active())
        return;
    m_ds->SetFiltered(false);
    m_ds->SetFilter(QString());
    const TField *f = SearchField.isEmpty() ? DBGrid1->fieldAt(0) : m_ds->FindField(SearchField);
    if (text.isEmpty() || !f)
        return;
    // The dataset's filter has no "starts with"; the rows are filtered on the grid instead.
    for (int r = 0; r < DBGrid1->model()->rowCount(); ++r)
        DBGrid1->setRowHidden(r, !DBGrid1->model()->index(r, DBGrid1->columnOfField(f->FieldName()))
                                       .data().toString().startsWith(text, Qt::CaseInsensitive));
}

void TFFShowQuery::ExportDataSet(TClientDataSet &ds, const QString &path)
{
    if (!ds.Active())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseError(QStringLiteral("Nu se poate scrie fisierul ") + path + QStringLiteral(": ") + file.errorString());
    QTextStream out(&file);
    for (int c = 0; c < ds.FieldCount(); ++c)
        out << '\t' << ds.Fields(c)->FieldName();
    out << "\r\n";
    for (int r = 0; r < ds.RecordCount(); ++r) {
        for (int c = 0; c < ds.FieldCount(); ++c)
            out << '\t' << ds.Fields(c)->FormatDisplay(ds.RecordValue(r, c));
        out << "\r\n";
    }
}

namespace {

void capWidths(TClientDataSet &ds, int cap, bool byType)
{
    for (int c = 0; c < ds.FieldCount(); ++c) {
        TField *f = ds.Fields(c);
        if (byType) {
            switch (f->DataType()) {
            case FieldType::Date: case FieldType::DateTime: f->SetDisplayWidth(10); break;
            case FieldType::Integer: case FieldType::LargeInt: f->SetDisplayWidth(8); break;
            case FieldType::Float: case FieldType::Decimal: f->SetDisplayWidth(10); break;
            default: break;
            }
        }
        if (f->DisplayWidth() > cap)
            f->SetDisplayWidth(cap);
    }
}

void showModal(TClientDataSet *ds, QWidget *parent, bool searchBox)
{
    if (!ds)
        return;
    capWidths(*ds, searchBox ? 30 : 20, !searchBox);
    auto *form = TFFBaseForm::Create<TFFShowQuery>(ds->parent(), ds, searchBox, parent);
    form->setWindowTitle(QString());
    int chars = 0;
    for (int c = 0; c < ds->FieldCount(); ++c)
        if (ds->Fields(c)->Visible())
            chars += ds->Fields(c)->DisplayWidth();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->size().width() : 1024;
    form->resize(qMin(7 * chars + 10 + 40, screenWidth - 10), 400);
    if (screen)
        form->move(screen->geometry().center() - form->rect().center());
    form->setWindowModality(Qt::ApplicationModal);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QEventLoop loop;
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form->show();
    loop.exec();
}

} // namespace

void ShowDataSet(TClientDataSet *ds, QWidget *parent) { showModal(ds, parent, false); }
void ShowQueryCX(TClientDataSet *ds, QWidget *parent) { showModal(ds, parent, true); }
