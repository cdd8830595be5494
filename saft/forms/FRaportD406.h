#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class Connection;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class TClientDataSet;
class TField;
class TFBORaportD406;

// The D406 declarations window: the list of declarations, and one declaration with its header,
// its data and its mappings. The work is the business object's; the window keeps the tabs in
// step and hands the export to the SAF-T writer.
class TFFRaportD406 : public QWidget
{
    Q_OBJECT
public:
    explicit TFFRaportD406(QWidget *parent = nullptr, Connection *con = nullptr);
    ~TFFRaportD406() override;

    TFFRaportD406(const TFFRaportD406 &) = delete;
    TFFRaportD406 &operator=(const TFFRaportD406 &) = delete;

    TFBORaportD406 &BO() const { return *m_bo; }
    QTabWidget *PageControl() const { return m_pages; }      // list / declaration
    QTabWidget *DataTabs() const { return m_dataTabs; }
    QTabWidget *HeaderTabs() const { return m_headerTabs; }
    QTabWidget *MappingTabs() const { return m_mappingTabs; }
    // The grid of a dataset (the first one showing it), for tests and the screenshot.
    QTableView *GridOf(const TClientDataSet &ds) const;
    // A button by caption on a page (the first one found).
    QPushButton *Button(QWidget *page, const QString &caption) const;

    QString ExportFolder() const;
    // The save dialog of the export; answers the chosen file or empty when cancelled.
    static std::function<QString(QWidget *parent, const QString &folder)> ChooseExportFile;
    // Opens a folder in the desktop's file manager.
    static std::function<void(const QString &folder)> OpenFolder;

    void GoToDeclaration();     // the declaration page for the current list row
    void GoToList();
    void AddDeclaration();
    void Save();
    void CancelChanges();
    void GenerateXml();

private:
    void build();
    QTableView *addGrid(QWidget *page, TClientDataSet &ds, bool readOnly);
    QWidget *dataPage(const QString &caption, QList<QWidget *> top, TClientDataSet *ds, bool readOnly,
                      const QStringList &buttons);
    QPushButton *button(const QString &caption, std::function<void()> action);
    void connectByCaption(QTabWidget *root, const QString &caption, const std::function<void(QPushButton *)> &handler);
    void Reread(QPushButton *button);
    void ResetTabs();
    QLineEdit *fieldEdit(TClientDataSet &ds, const QString &field, bool readOnly);

    std::unique_ptr<TFBORaportD406> m_bo;
    QTabWidget *m_pages = nullptr;
    QTabWidget *m_headerTabs = nullptr;
    QTabWidget *m_dataTabs = nullptr;
    QTabWidget *m_mappingTabs = nullptr;
    QTableView *m_masterGrid = nullptr;
    QList<QTableView *> m_grids;
    bool m_resetting = false;
};

// Registers the D406 window with the main window's registry.
void setupSaft();
