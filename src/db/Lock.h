#pragma once

#include <QString>

namespace dao {

// What a write transaction holds, beside the right to write.
struct Lock
{
    enum class Kind { Store, Number, Table };
    Kind kind = Kind::Store;
    QString number;

    // No more than the write itself (creating the schema, a test's own rows).
    static Lock none() { return {}; }
    // Other writes of `number` wait until the transaction ends: the replace of a number's rows,
    // the erase of a number.
    static Lock onNumber(const QString &number) { return {Kind::Number, number}; }
    // No save of any number comes between the transaction's statements (the officer's import);
    // look-ups go on.
    static Lock onTable() { return {Kind::Table, QString()}; }
};

}  // namespace dao
