#pragma once

#include <QString>
#include <QStringList>

// New stores: a database file with the mode its folder's stations need, or the schema on a
// server. Each refuses to touch a store that exists. Failures are dao::DaoError, with the
// layer's code and whether they may pass.
namespace StoreFiles {

struct CreateOptions
{
    bool shared = false;  // 0660 for a folder shared by several station accounts; else 0600
    bool sample = false;  // add one sample trainee
};

// Creates an empty candidate database "dbLocal.mdb" in `folder`, at this program's schema
// version, and returns its path. Refuses (ErrRefused) when a file of that name exists in any
// letter case or the folder is missing; a file made only in part is removed again.
QString createDatabase(const QString &folder, const CreateOptions &options);

struct ServerOptions
{
    QStringList stationRoles;  // given only the station's look-up and save (dao::SchemaOptions)
    QStringList officerRoles;  // given the officer's commands
    bool sample = false;
};

// Creates the store's schema on the server named by the libpq connection string `conninfo`
// (dao::Database::createSchema), with the rights of the roles `options` names. Refuses
// (ErrRefused) when the table exists. Returns what a superuser has yet to run
// (dao::Database::superuserStatements()).
QStringList createServerTable(const QString &conninfo, const ServerOptions &options);

}  // namespace StoreFiles
