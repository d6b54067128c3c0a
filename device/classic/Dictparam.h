#pragma once
// The classic starter's reader of a parameter's dictionary text: the shown
// text up to the first '~', then items "~key=value" or "~key", optionally
// grouped under section headers "~[name]". Keys and section names are found
// by their beginning: an entry MAXV=5 answers the key MAX, a header [AB]
// answers the section A.
#include <QByteArray>

namespace velstra::classic {

class DictParam {
public:
    static constexpr int MaxTextLength = 254;

    explicit DictParam(const QByteArray& text) : m_text(text) {}

    // True when the text holds a '~'.
    bool HasParams() const { return m_text.contains('~'); }
    bool HasKey(const QByteArray& section, const QByteArray& key) const;
    // The value's leading decimal integer (sign allowed; 0 when it is no
    // number); the default when the key is not found.
    int GetInt(const QByteArray& section, const QByteArray& key, int def) const;
    // The value's leading decimal number ('.' as the decimal point); the
    // default when the key is not found.
    double GetFloat(const QByteArray& section, const QByteArray& key, float def) const;
    // The display text: the characters before the first '~', at most 254.
    QByteArray GetText() const;

    // Where the value of `key` starts in `text`, -1 when the key is not
    // found. An empty section means the entries before any header.
    static qsizetype FindValue(const QByteArray& text, const QByteArray& section, const QByteArray& key);

private:
    // The value of a found key: from its start up to the next '~' or the end.
    QByteArray ValueAt(qsizetype pos) const;

    QByteArray m_text;
};

} // namespace velstra::classic
