/*
 * Recognises the two fixed texts the data-access layer accepts and extracts the number between
 * their quotes; each parser passes its own prefix and suffix to between(), which refuses anything
 * else.
 */
#include "store/TextInterface.h"

namespace dao {

namespace {

const QString kCriteriaPrefix = QStringLiteral("ss_no = \"");
const QString kCriteriaSuffix = QStringLiteral("\"");
const QString kDeletePrefix = QStringLiteral("DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = \"");
const QString kDeleteSuffix = QStringLiteral("\";");

// What stands between `prefix` and `suffix` when the text is exactly those around it.
std::optional<QString> between(const QString &text, const QString &prefix, const QString &suffix)
{
    // The length test stops prefix and suffix from sharing characters: `ss_no = "` alone starts
    // with the prefix and ends with a quote, but it has 9 characters, fewer than the 10 needed, so
    // it is refused.
    if (text.size() < prefix.size() + suffix.size() || !text.startsWith(prefix) || !text.endsWith(suffix))
        return std::nullopt;
    return text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
}

}  // namespace

std::optional<QString> parseCriteria(const QString &criteria)
{
    return between(criteria, kCriteriaPrefix, kCriteriaSuffix);
}

std::optional<QString> parseDeleteStatement(const QString &statement)
{
    return between(statement, kDeletePrefix, kDeleteSuffix);
}

}  // namespace dao
