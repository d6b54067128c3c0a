#pragma once
// Texts of the text tables as the dialogs show them.
#include <QString>

namespace zozer {

// A caption without its "&" mnemonic marks.
inline QString NoAmp(QString s)
{
    return s.remove(QLatin1Char('&'));
}

} // namespace zozer
