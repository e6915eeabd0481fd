/*
 * Builds each failure's what() as "code: text" in UTF-8, and copies a failure with context put
 * before its text.
 */
#include "db/Error.h"

namespace dao {

DaoError::DaoError(int code, const QString &text, bool transient, const QString &nativeCode)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code).arg(text).toStdString()), m_code(code), m_text(text),
      m_transient(transient), m_nativeCode(nativeCode)
{
}

DaoError DaoError::within(const QString &context) const
{
    // The constructor rebuilds what(), so it carries the context too: "3075: cannot create X: ..."
    // keeps code, transience and native code.
    return DaoError(m_code, context + QStringLiteral(": ") + m_text, m_transient, m_nativeCode);
}

}  // namespace dao
