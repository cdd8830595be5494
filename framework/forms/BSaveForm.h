#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

class Connection;

// The layout tables of the windows: positions of forms and splitters in metFORMS, grid columns in
// metGRIDS, both keyed by texts the base form builds (owner, user, form, caption, screen size).
class TFBSaveForm
{
public:
    explicit TFBSaveForm(Connection *con = nullptr);   // the session's connection when null

    struct GridColumn { QString columnName; int indexId = 0; int width = 0; };

    void DBInit();                                      // creates the three tables when missing
    std::optional<QRect> LoadForm(const QString &nume);
    QList<GridColumn> LoadGrid(const QString &formName, const QString &gridName);
    void SaveForm(const QString &nume, const QRect &r);
    void SaveGrid(const QString &formName, const QString &gridName, const GridColumn &column);

private:
    Connection &con() const;
    Connection *m_con;
};
