#pragma once

#include <QString>

#include <vector>

// The steps of a store's schema, one numbered SQL file each in the engine's folder of the
// layer's resources (engine/sqlite/sql, engine/postgres/sql): NNN_what_it_makes.sql. A new
// store runs every step in order; an upgrade runs those a store lacks. A step once released is
// never changed: a change to the schema is a new step.
namespace dao::Migrations {

struct Step
{
    int version = 0;  // its number
    QString file;  // "003_station_functions.sql"
    QString title;  // "station functions"
};

// The steps of the engine folder `folder` ("sqlite", "postgres"), in order of their numbers.
const std::vector<Step> &steps(const QString &folder);
// The version a store of that engine is at once every step has run: this program's version.
int currentVersion(const QString &folder);
// The text of the SQL file `file` of `folder` (a step, or another file of the folder such as a
// grant). Throws dao::DaoError when the program holds no such file.
QString scriptText(const QString &folder, const QString &file);

}  // namespace dao::Migrations
