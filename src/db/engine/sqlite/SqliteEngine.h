#pragma once

#ifndef PRJDARO_DB_LAYER
#error "the engines are the data-access layer's own: use db/Database.h"
#endif

#include <QString>

#include <memory>

namespace dao {

class Engine;

// The SQLite unit: the file at `path`, opened (Engine::open() chooses the unit).
std::unique_ptr<Engine> openSqliteEngine(const QString &path);

}  // namespace dao
