#pragma once
// A parameter's dictionary text with attributes for the program: the shown
// text up to the first '~', then items "~key" or "~key=value", optionally
// grouped under section headers "[name]".
#include <QByteArray>

namespace velstra {

// Where the value of `key` starts in `text` (the position after '=', or the
// end of the name for a key without a value); -1 when the key is not there.
// An empty section means the items before the first header.
qsizetype FindParamValue(const QByteArray& text, const QByteArray& section, const QByteArray& key);

// A whole number read from [p, e) by the C library's atol rules (leading
// white space, a sign, digits up to the first other character), clamped to
// int; 0 without digits. Both dictionary parameter readers use it.
int ParamTextToInt(const char* p, const char* e);

class DictParam {
public:
    explicit DictParam(const QByteArray& text) : m_text(text) {}

    bool HasParams() const { return m_text.contains('~'); }
    bool HasKey(const QByteArray& section, const QByteArray& key) const;
    // The value read by the C library's atol rules; the default when the key is absent.
    int GetInt(const QByteArray& section, const QByteArray& key, int def) const;
    // The value read by the C library's atof rules with '.' as the decimal
    // point, whatever the locale; the default when the key is absent.
    double GetFloat(const QByteArray& section, const QByteArray& key, float def) const;

    const QByteArray& Text() const { return m_text; }

private:
    QByteArray m_text;
};

} // namespace velstra
