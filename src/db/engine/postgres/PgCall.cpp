/*
 * Runs one statement through libpq's extended protocol and wraps what comes back. pgCall rewrites
 * the statement's ? places as $n with dollarPlaces, binds each value as UTF-8 text or NULL, and
 * runs PQexecParams inside a StoreWait. On success it hands the PGresult to a PgResult, else it
 * throws a DaoError built from the SQLSTATE. PgResult alone owns the PGresult, which is freed once
 * by whichever object holds it last after moves.
 */
#include "PgCall.h"

#include "db/StoreWait.h"

#include "format/Utf8.h"

#include <libpq-fe.h>

#include <utility>
#include <vector>

namespace dao {

PgResult::PgResult(PGresult *result) : m_result(result) { }

PgResult::~PgResult()
{
    // A default-made or moved-from result holds nothing to free.
    if (m_result)
        PQclear(m_result);
}

PgResult::PgResult(PgResult &&other) noexcept : m_result(std::exchange(other.m_result, nullptr)) { }

PgResult &PgResult::operator=(PgResult &&other) noexcept
{
    if (this != &other) {
        if (m_result)
            PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int PgResult::rows() const
{
    // Only rows() and changed() check for an empty result; isNull, bytes and text need a held
    // result and a row and column in range.
    return m_result ? PQntuples(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

QByteArrayView PgResult::bytes(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QVariant PgResult::text(int row, int column) const
{
    if (isNull(row, column))
        return QVariant(QMetaType::fromType<QString>());
    const QByteArrayView value = bytes(row, column);
    // An empty value is an empty but non-null text, kept apart from the NULL case above.
    if (value.isEmpty())
        return QVariant(QStringLiteral(""));
    // Pure ASCII reads the same as Latin-1, so it needs no UTF-8 decoding.
    if (Utf8::isAscii(value))
        return QVariant(QString::fromLatin1(value));
    return QVariant(Utf8::decode(value));
}

int PgResult::changed() const
{
    // libpq gives an empty text for commands that report no row count, and that reads as 0.
    return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : 0;
}

QByteArray dollarPlaces(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int place = 0;
    QChar quote;
    for (const QChar c : sql) {
        // Inside quotes each character is copied as it is, up to the matching quote. Example:
        // SELECT ? WHERE a = '?' becomes SELECT $1 WHERE a = '?'.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            out += QLatin1Char('$') + QString::number(++place);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

PgResult pgCall(PGconn *connection, const QString &sql, const QVariantList &params, int (*codeOf)(const QString &),
                bool (*transientOf)(const QString &))
{
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        throw DaoError(ErrConnectionLost, QStringLiteral("the connection is closed"), true);
    std::vector<QByteArray> values;
    // Both vectors are reserved to the full count, so no push_back reallocates while pointers into
    // values are being taken.
    values.reserve(std::size_t(params.size()));
    std::vector<const char *> pointers;
    pointers.reserve(std::size_t(params.size()));
    for (const QVariant &param : params) {
        if (!param.isValid() || param.isNull()) {
            values.emplace_back();
            // libpq takes a null pointer as a NULL value.
            pointers.push_back(nullptr);
            continue;
        }
        QByteArray value;
        if (param.metaType() == QMetaType::fromType<bool>())
            value = param.toBool() ? QByteArrayLiteral("t") : QByteArrayLiteral("f");
        else
            value = param.toString().toUtf8();
        // libpq takes a value up to its first NUL: a text holding one would be cut short.
        if (value.contains('\0'))
            throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
        values.push_back(std::move(value));
        pointers.push_back(values.back().constData());
    }
    const QByteArray statement = dollarPlaces(sql);
    PGresult *raw = nullptr;
    {
        StoreWait wait(kLibpqStartUp);
        // No parameter types are given, so the server infers them from the statement's casts.
        // Every value is sent as text and comes back as text.
        raw = PQexecParams(connection, statement.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                           nullptr, 0);
    }
    // A null result is read as a fatal error.
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return PgResult(raw);
    const auto field = [raw](int code) {
        const char *text = raw ? PQresultErrorField(raw, code) : nullptr;
        return text ? QString::fromUtf8(text) : QString();
    };
    const QString state = field(PG_DIAG_SQLSTATE);
    QString message = field(PG_DIAG_MESSAGE_PRIMARY);
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    PQclear(raw);
    // The connection's status, not the message's words, says whether it was lost.
    if (PQstatus(connection) == CONNECTION_BAD)
        throw DaoError(ErrConnectionLost, message, true, state);
    throw DaoError(codeOf(state), message, transientOf(state), state);
}

}  // namespace dao
