#pragma once

#include "FMasterDetail.h"

#include <QHash>

class QAbstractButton;
class QDateEdit;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QTabWidget;
class TFBOeInvoice;

// The e-invoices window: issued invoices with the current one beside the list, the received
// invoices and the exchange messages, on three tabs. Every operation is the business object's.
class TFFeInvoice : public TFFMasterDetail
{
    Q_OBJECT
public:
    explicit TFFeInvoice(QObject *owner = nullptr, QWidget *parent = nullptr);
    ~TFFeInvoice() override;

    TFBOeInvoice &BO() const { return *m_bo; }
    QTabWidget *Tabs() const { return m_tabs; }
    QPlainTextEdit *Memo1 = nullptr;
    // The editor of a master field checked by CheckInvoiceData.
    QWidget *EditorOf(const QString &field) const { return m_editors.value(field.toLower()); }
    // The button of a caption on a tab (tests, layouts).
    QAbstractButton *Button(const QString &caption) const;

    void FormCreate() override;
    void ShowMaster() override;

private:
    void buildIssued(QWidget *page);
    void buildReceived(QWidget *page);
    void buildMessages(QWidget *page);
    QWidget *editor(const QString &field, QWidget *parent);
    QAbstractButton *button(QWidget *parent, const QString &caption, std::function<void()> handler);
    QStringList selectedValues(class TDBGrid *grid, const QString &field) const;
    void runBatch(bool send);
    void savePdfs();
    void refreshXml();

    TFBOeInvoice *m_bo = nullptr;
    QTabWidget *m_tabs = nullptr;
    QHash<QString, QWidget *> m_editors;
    class TDBGrid *m_history = nullptr, *m_received = nullptr, *m_messages = nullptr, *m_payments = nullptr;
    QPlainTextEdit *m_historyText = nullptr, *m_xml = nullptr, *m_lastMessage = nullptr, *m_messageText = nullptr;
    QDateEdit *m_from = nullptr, *m_to = nullptr;
    QSpinBox *m_days = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_issuedEditors = nullptr;
};

// Registers the window and its business object.
void setupEInvoice();
