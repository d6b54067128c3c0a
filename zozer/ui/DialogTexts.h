#pragma once
// Texts of the text tables as the dialogs show them.
#include <QString>

namespace zozer {

// A caption without its "&" mnemonic marks.
inline QString NoAmp(QString s)
{
    return s.remove(QLatin1Char('&'));
}

// A file dialog's name filter from a text table's "Name|*.ext" entry:
// "Name (*.ext)".
inline QString NameFilter(const QString& text)
{
    const int bar = text.indexOf(QLatin1Char('|'));
    return bar < 0 ? text : QStringLiteral("%1 (%2)").arg(text.left(bar), text.mid(bar + 1));
}

} // namespace zozer
