#pragma once

#include <QDialog>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class TClientDataSet;

// "Grafic": a bar or line chart of one numeric column of a result against a text or date column,
// saved as PNG on request.
class TFFGrafic : public QDialog
{
    Q_OBJECT
public:
    TFFGrafic(const TClientDataSet &result, const QString &title, QWidget *parent = nullptr);

    QComboBox *cbEticheta = nullptr;   // text or date column
    QComboBox *cbValoare = nullptr;    // numeric column
    QComboBox *cbTip = nullptr;        // "Bare" / "Linie"
    QChartView *chartView = nullptr;
    QLabel *lblNota = nullptr;
    QPushButton *btnSalveaza = nullptr;

    void Redraw();
    // Writes the chart as shown into a PNG file (temporary file, then rename).
    void SaveImage(const QString &path) const;

private:
    const TClientDataSet &m_result;
    QString m_title;
};
