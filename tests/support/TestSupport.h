#pragma once

#include "store/CandidateSchema.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// A station of its own for one test: a temporary folder holding a candidate database, and
// the folder setting pointing at it.
class TempStation
{
public:
    // Creates dbLocal.mdb (unless `createDatabase` is false) and records the folder in the
    // per-user setting.
    explicit TempStation(bool createDatabase = true);
    ~TempStation();

    QString folder() const { return m_dir.path(); }
    QString databasePath() const;

    // Adds a row through a separate connection; columns not given are empty texts.
    void insertRow(const QMap<QString, QVariant> &values);
    // All rows of a number, each as column -> value, lowest rowid first.
    QList<QMap<QString, QVariant>> rows(const QString &number) const;
    int rowCount() const;
    // Runs one statement on a separate connection (to plant triggers, drop columns, ...).
    void execute(const QString &sql) const;
    QByteArray fileBytes() const;

private:
    QTemporaryDir m_dir;
    QString m_connection;
};

// A complete, valid registration's column values, for planting rows.
QMap<QString, QVariant> sampleRow(const QString &number, const QString &first = QStringLiteral("Jane"),
                                  const QString &last = QStringLiteral("Doe"));
