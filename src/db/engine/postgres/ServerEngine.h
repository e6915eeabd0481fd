#pragma once

#ifndef PRJDARO_DB_LAYER
#error "the engines are the data-access layer's own: use db/Database.h"
#endif

#include <QString>

#include <memory>

namespace dao {

class Engine;

// The server unit: the PostgreSQL server `conninfo` names, connected (Engine::open() chooses
// the unit).
std::unique_ptr<Engine> openServerEngine(const QString &conninfo);

}  // namespace dao
