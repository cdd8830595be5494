#pragma once

#include "FMasterDetail.h"

#include <functional>

class QAbstractButton;
class QTabWidget;
class QToolBar;
class TClientDataSet;
class TFBORaportD406;

// The D406 declarations window: the list of declarations, and one declaration with its header,
// its data and its mappings. The work is the business object's; the window keeps the tabs in
// step and hands the export to the SAF-T writer.
class TFFRaportD406 : public TFFMasterDetail
{
    Q_OBJECT
public:
    explicit TFFRaportD406(QObject *owner = nullptr, QWidget *parent = nullptr);
    ~TFFRaportD406() override;

    void FormCreate() override;

    TFBORaportD406 &BO() const { return *m_bo; }
    QTabWidget *DataTabs() const { return m_dataTabs; }
    QTabWidget *HeaderTabs() const { return m_headerTabs; }
    QTabWidget *MappingTabs() const { return m_mappingTabs; }
    // The grid of a dataset (the first one showing it), for tests and the screenshot.
    TDBGrid *GridOf(const TClientDataSet &ds) const;
    // The button of an action by caption under a widget (the first one found).
    QAbstractButton *Button(QWidget *under, const QString &caption) const;

    QString ExportFolder() const;
    // The save dialog of the export; answers the chosen file or empty when cancelled.
    static std::function<QString(QWidget *parent, const QString &folder)> ChooseExportFile;
    // Opens a folder in the desktop's file manager.
    static std::function<void(const QString &folder)> OpenFolder;

    void GenerateXml();

private:
    void build();
    TDBGrid *addGrid(QWidget *page, TClientDataSet &ds, bool readOnly);
    QToolBar *toolBar(QWidget *page);
    QAction *action(const QString &name, const QString &caption, std::function<void()> handler);
    QWidget *dataPage(const QString &caption, TClientDataSet *ds, bool readOnly, const QList<QAction *> &actions,
                      QList<QWidget *> top = {});
    QWidget *fieldEdit(TClientDataSet &ds, const QString &field, bool readOnly);
    void connectByCaption(QTabWidget *root, const QString &caption, const std::function<void(QToolBar *)> &handler);
    void Reread(QToolBar *bar);
    void ResetTabs();

    TFBORaportD406 *m_bo = nullptr;
    QTabWidget *m_headerTabs = nullptr;
    QTabWidget *m_dataTabs = nullptr;
    QTabWidget *m_mappingTabs = nullptr;
    bool m_resetting = false;
};

// Registers the D406 window with the main window's registry.
void setupSaft();
