#pragma once

#include "db/StoreLocation.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// The store that check and upgrade work on: [FOLDER | --server CONNINFO], or else this user's.
namespace StoreArgument {

// The server --server names; the database file in FOLDER (its name as the control finds it, or
// dbLocal.mdb in FOLDER when there is none); or, with neither, the store this user's setting
// names as the control reads it. The location is not tried. Nothing, with the fault said and
// `status` set, when both are given (a usage error of `command`) or no store is set for this
// user (Exit::kNoStore).
std::optional<StoreLocation> location(const QString &command, const QCommandLineParser &options,
                                      const QStringList &args, int &status);

}  // namespace StoreArgument
