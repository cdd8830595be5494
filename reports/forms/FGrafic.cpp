/*
 * Draws one numeric column of a result against a text or date column. Two combo boxes offer the
 * columns that TChartData lists, each item carrying its field index, and a change in any of the
 * three boxes runs Redraw, which reads the result again and builds a whole new chart. SaveImage
 * writes what the view shows at that moment. The result is held by reference and must outlive the
 * dialog.
 */
#include "FGrafic.h"

#include "ChartData.h"
#include "ClientDataSet.h"
#include "ErrorHandler.h"
#include "FileChoice.h"
#include "QirException.h"
#include "SafeTarget.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

TFFGrafic::TFFGrafic(const TClientDataSet &result, const QString &title, QWidget *parent)
    : QDialog(parent), m_result(result), m_title(title)
{
    setObjectName(QStringLiteral("FGrafic"));
    setWindowTitle(QStringLiteral("Grafic - ") + title);
    auto *root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    cbEticheta = new QComboBox(this);
    cbValoare = new QComboBox(this);
    cbTip = new QComboBox(this);
    cbTip->addItems({QStringLiteral("Bare"), QStringLiteral("Linie")});
    // The field index goes along as item data, because the position in the box and the field
    // number differ: if fields 2 and 5 are listed, the first item carries 2.
    for (int i : TChartData::LabelFields(result))
        cbEticheta->addItem(result.Fields(i)->DisplayLabel(), i);
    for (int i : TChartData::ValueFields(result))
        cbValoare->addItem(result.Fields(i)->DisplayLabel(), i);
    bar->addWidget(new QLabel(QStringLiteral("Axa X"), this));
    bar->addWidget(cbEticheta);
    bar->addWidget(new QLabel(QStringLiteral("Valoare"), this));
    bar->addWidget(cbValoare);
    bar->addWidget(new QLabel(QStringLiteral("Tip"), this));
    bar->addWidget(cbTip);
    bar->addStretch();
    btnSalveaza = new QPushButton(QStringLiteral("Salveaza PNG"), this);
    bar->addWidget(btnSalveaza);
    root->addLayout(bar);
    chartView = new QChartView(new QChart, this);
    chartView->setRenderHint(QPainter::Antialiasing);
    root->addWidget(chartView, 1);
    lblNota = new QLabel(this);
    root->addWidget(lblNota);
    resize(900, 560);
    // Connected only after the boxes are filled: adding the first item already changes the current
    // index, and Redraw would run once too early. The explicit call below draws the first chart.
    for (QComboBox *c : {cbEticheta, cbValoare, cbTip})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
    connect(btnSalveaza, &QPushButton::clicked, this, [this] {
        RunHandled([this] {
            const QString path = ChooseFile(this, {true, QStringLiteral("Salveaza graficul"), QStringLiteral("Imagine PNG (*.png)"),
                                                   QStringLiteral("png"), {}});
            if (!path.isEmpty())
                SaveImage(path);
        });
    });
    Redraw();
}

void TFFGrafic::Redraw()
{
    auto *chart = new QChart;
    chart->setTitle(m_title);
    chart->legend()->setVisible(false);
    lblNota->clear();
    if (cbEticheta->count() == 0 || cbValoare->count() == 0) {
        lblNota->setText(QStringLiteral("Rezultatul nu are o coloana de text sau data si una numerica."));
        chartView->setChart(chart);
        return;
    }
    bool truncated = false;
    const QList<TChartData::Point> points = TChartData::Points(m_result, cbEticheta->currentData().toInt(),
                                                               cbValoare->currentData().toInt(), &truncated);
    if (truncated)
        lblNota->setText(QStringLiteral("Se arata primele %1 valori ale axei X.").arg(TChartData::MaxPoints));
    QStringList labels;
    // Both start at 0, so the range takes in zero: 40 and 200 give 0 to 200, while -30 and -10
    // give -30 to 0.
    double low = 0, high = 0;
    for (const auto &p : points) {
        labels << p.label;
        low = qMin(low, p.value);
        high = qMax(high, p.value);
    }
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    x->setLabelsAngle(labels.size() > 8 ? -60 : 0);
    auto *y = new QValueAxis;
    // Leaves 5 percent above the top value, so 200 ends at 210. When all values are zero, or there
    // are none, the range would be empty, so it becomes 0 to 1.
    y->setRange(low, high > low ? high * 1.05 : low + 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(cbValoare->currentText());
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    if (cbTip->currentIndex() == 0) {
        auto *set = new QBarSet(cbValoare->currentText());
        set->setColor(QColor(0x2E, 0x6F, 0xAF));
        for (const auto &p : points)
            *set << p.value;
        auto *series = new QBarSeries;
        series->append(set);
        // A series can be attached only to axes of the chart it already belongs to, so it is added
        // first.
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    } else {
        auto *series = new QLineSeries;
        series->setPointsVisible(true);
        // Each point takes its position as x, since the category axis places its labels at 0, 1, 2
        // and so on.
        for (int i = 0; i < points.size(); ++i)
            series->append(i, points[i].value);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }
    y->applyNiceNumbers();   // round ticks, once the series are attached
    // setChart() hands the former chart back to the caller, so its pointer is taken first and
    // deleted after the swap.
    QChart *old = chartView->chart();
    chartView->setChart(chart);
    delete old;
}

// Grabs the widget at its present size on screen. A failed save raises an error, so commit() is
// not reached.
void TFFGrafic::SaveImage(const QString &path) const
{
    TSafeTarget target(path);
    if (!chartView->grab().save(target.tempPath(), "PNG"))
        RaiseError(QStringLiteral("Nu se poate scrie imaginea ") + QDir::toNativeSeparators(path));
    target.commit();
}
