#pragma once

#include "ClientDataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QObject>
#include <QPointer>
#include <functional>

class TClientDataSet;
class TField;

// Ties one editor to one field of a client dataset: shows the current record's value whenever
// the dataset moves or changes, and writes what the user typed (the dataset goes into edit).
// A refused value goes to the error handler and the editor shows the field again.
class TDBFieldLink : public QObject
{
    Q_OBJECT
public:
    TDBFieldLink(QObject *editor, std::function<void()> show);
    void setField(TClientDataSet *dataSet, const QString &fieldName);
    TClientDataSet *dataSet() const { return m_ds; }
    const QString &fieldName() const { return m_fieldName; }
    TField *field() const;          // nullptr while the dataset has no such field
    bool canWrite() const;          // an open dataset that is not read-only, a writable field
    void write(const QVariant &valueOrText, bool asText);
    void refresh() { if (m_show) m_show(); }

private:
    QPointer<TClientDataSet> m_ds;
    QString m_fieldName;
    std::function<void()> m_show;
    QList<QMetaObject::Connection> m_connections;
};

// The focused editor stands out: a framed edit, a bold check box.
void HighlightOnFocus(QWidget *editor);

class TDBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDBEdit(QWidget *parent = nullptr, const QString &name = {});
    void setField(TClientDataSet *ds, const QString &fieldName) { m_link->setField(ds, fieldName); }
    TDBFieldLink *link() const { return m_link; }

private:
    TDBFieldLink *m_link;
};

// A text field of several lines; what is typed is written as it is typed.
class TDBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TDBMemo(QWidget *parent = nullptr, const QString &name = {});
    void setField(TClientDataSet *ds, const QString &fieldName) { m_link->setField(ds, fieldName); }
    TDBFieldLink *link() const { return m_link; }

private:
    TDBFieldLink *m_link;
    bool m_showing = false;
};

// A date field edited with a calendar.
class TDBDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TDBDateEdit(QWidget *parent = nullptr, const QString &name = {});
    void setField(TClientDataSet *ds, const QString &fieldName) { m_link->setField(ds, fieldName); }
    TDBFieldLink *link() const { return m_link; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDBFieldLink *m_link;
    bool m_showing = false;
};

class TDBCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TDBCheckBox(const QString &caption, QWidget *parent = nullptr, const QString &name = {});
    void setField(TClientDataSet *ds, const QString &fieldName) { m_link->setField(ds, fieldName); }
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    QVariant checkedValue = 1;
    QVariant uncheckedValue = 0;

private:
    TDBFieldLink *m_link;
    bool m_readOnly = false;
    bool m_showing = false;
};

// A value chosen from a list: either a lookup field (its key field is written) or a data field
// with a list dataset, key field and shown field. Enter, the arrows, digits and letters open the
// list; Delete clears the value.
class TDBLookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget *parent = nullptr, const QString &name = {});
    void setField(TClientDataSet *ds, const QString &fieldName);
    // A data field whose values come from listSource (keyField shown as listField).
    void setListSource(TClientDataSet *listSource, const QString &keyField, const QString &listField);
    void reloadList();              // after the list dataset was reopened
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isReadOnly() const { return m_readOnly; }
    TDBFieldLink *link() const { return m_link; }
    TClientDataSet *listSource() const;
    const QString &keyField() const { return m_keyField; }
    const QString &listField() const { return m_listField; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showPopup() override;

private:
    TField *keyTarget() const;      // the field written: the data field or a lookup's key field
    void showValue();
    TDBFieldLink *m_link;
    QPointer<TClientDataSet> m_list;
    QString m_keyField, m_listField;
    bool m_readOnly = false;
    bool m_showing = false;
};
