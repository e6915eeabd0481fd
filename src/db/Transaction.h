#pragma once

#include "db/Database.h"
#include "db/Lock.h"

namespace dao {

// A write transaction that rolls back unless committed; never throws from its destructor.
class Transaction
{
public:
    explicit Transaction(Database &db, const Lock &lock = Lock::none()) : m_db(db) { m_db.begin(lock); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

}  // namespace dao
