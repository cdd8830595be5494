#pragma once

#include <QList>
#include <QString>

class Connection;

// The commands a person used last (_LatestMenus), offered again in the "&File" menu.
class TLatestMenus
{
public:
    struct Entry
    {
        QString meniu;     // the action's name
        QString caption;
    };

    explicit TLatestMenus(Connection &con) : m_con(con) {}

    // The ten most recently used commands of the person, oldest first.
    QList<Entry> Load(int idPersoana);
    // Records a use: a new row, or a new time on the existing one.
    void Add(int idPersoana, const QString &meniu, const QString &caption);
    // Exit, window arrangement, about and a few others are never recorded.
    static bool IsNeverRecorded(const QString &actionName);

    static constexpr int Count = 10;
    static inline const QString ItemPrefix = QStringLiteral("v_");

private:
    Connection &m_con;
};
