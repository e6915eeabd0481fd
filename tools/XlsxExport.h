#pragma once

#include <QString>

#include <optional>

namespace dao {
class Database;
}

// The store as an xlsx workbook, for a spreadsheet: one sheet, a header of the 24 column
// names, then every row in the order it was stored. Every cell is written as text, so that no
// value can run as a formula and ZIP codes keep their leading zeros; a NULL and an empty text
// are both an empty cell (CSV keeps them apart).
namespace XlsxExport {

// Writes the workbook to `fileName` (libxlsxwriter opens the file by name) and returns the
// number of rows; nullopt with the reason in `fault`.
std::optional<qint64> write(dao::Database &db, const QString &fileName, QString &fault);

}  // namespace XlsxExport
