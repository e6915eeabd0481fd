// The two texts the candidate store hands to the data-access layer, the search criteria and the
// delete statement, parsed from arbitrary input. A text is accepted exactly when it is the fixed
// prefix, a number and the fixed suffix; the accepted number re-built with them gives the input
// back; any number built into a text is parsed back unchanged (the store neither escapes nor
// changes it).
//
// Input: flags byte, then one text (see FuzzSupport.h), used whole.

#include "FuzzSupport.h"

#include "store/DataAccess.h"

#include <optional>

namespace {

using FuzzSupport::show;

struct Form
{
    const char *name;
    QString prefix;
    QString suffix;
    std::optional<QString> (*parse)(const QString &);
};

void check(const Form &form, const QString &text)
{
    const std::optional<QString> number = form.parse(text);
    const bool shaped = text.size() >= form.prefix.size() + form.suffix.size() && text.startsWith(form.prefix)
        && text.endsWith(form.suffix);
    FUZZ_CHECK(number.has_value() == shaped, form.name + QByteArray(number ? " accepted " : " refused ") + show(text));
    if (number)
        FUZZ_CHECK(form.prefix + *number + form.suffix == text,
                   form.name + QByteArray(" took ") + show(*number) + " from " + show(text));

    // The input as the number: what the store builds is what the layer binds.
    const QString built = form.prefix + text + form.suffix;
    const std::optional<QString> back = form.parse(built);
    FUZZ_CHECK(back && *back == text, form.name + QByteArray(" lost the number ") + show(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const Form criteria{"parseCriteria", QStringLiteral("ss_no = \""), QStringLiteral("\""),
                               &dao::parseCriteria};
    static const Form deletion{"parseDeleteStatement",
                               QStringLiteral("DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = \""),
                               QStringLiteral("\";"), &dao::parseDeleteStatement};
    const QString text = FuzzSupport::decode(data, size).rest;
    check(criteria, text);
    check(deletion, text);
    return 0;
}
