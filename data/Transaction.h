#pragma once

#include "Connection.h"

// A unit of work on a connection: rolled back when it goes out of scope without commit().
class Transaction
{
public:
    explicit Transaction(Connection &c) : m_conn(c) { m_level = m_conn.beginTransaction(); }
    ~Transaction()
    {
        if (!m_done && m_conn.transactionLevel() == m_level) {
            try {
                m_conn.rollbackTransaction();
            } catch (...) { // a dead connection has nothing left to undo
            }
        }
    }
    void commit()
    {
        m_conn.commitTransaction();
        m_done = true;
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Connection &m_conn;
    int m_level = 0;
    bool m_done = false;
};
