#include "common/LangTable.h"

namespace velstra {

QString LangLookup(const lang_text_t* table, int number)
{
    if (!table || number == -1)
        return QStringLiteral("ERR");
    for (const lang_text_t* e = table; e->number != -1; ++e) {
        if (e->number == number)
            return QString::fromUtf8(e->text);
    }
    return QStringLiteral("ERR");
}

} // namespace velstra
