/*
 * Looks up values in a parameter text where "[section]" headers open sections, '~' starts each
 * entry, and an entry reads key=value up to the next '~'. The text before the first '~' is the
 * display text. FindValue scans the text once and returns where a value starts; ValueAt cuts the
 * value out, and the getters convert it.
 */
#include "device/classic/Dictparam.h"
#include "device/Dictparam.h"

#include <charconv>
#include <climits>

namespace velstra::classic {

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

qsizetype DictParam::FindValue(const QByteArray& text, const QByteArray& section, const QByteArray& key)
{
    if (text.isEmpty() || key.isEmpty())
        return -1;
    const qsizetype n = text.size();
    const char* t = text.constData();

    // Looking for the header: -1 not comparing, else the number of section
    // characters matched since the last '['; headerMatched once all did.
    bool sectionMode = section.isEmpty();
    qsizetype headerPos = -1;
    bool headerMatched = false;
    // In the section mode: -1 before the first '~' (the display text) or
    // after the entry has failed to match; else the key characters matched.
    qsizetype keyPos = -1;

    for (qsizetype i = 0; i < n; ++i) {
        const char c = t[i];
        if (!sectionMode) {
            if (c == '[') {
                headerPos = 0;
                headerMatched = false;
            } else if (headerMatched) {
                if (c == ']') {
                    sectionMode = true;
                    keyPos = -1;
                    headerPos = -1;
                }
            } else if (headerPos >= 0) {
                // A mismatch ignores the header until the next '['. Once all characters match,
                // everything up to ']' is skipped, so a header that only begins with the section
                // name is accepted too.
                if (c == section.at(headerPos)) {
                    if (++headerPos == section.size())
                        headerMatched = true;
                } else {
                    headerPos = -1;
                }
            }
            continue;
        }
        // Section mode.
        if (c == '[') {
            // With no section requested, only the text before the first header is searched.
            if (section.isEmpty())
                return -1;
            sectionMode = false;
            headerPos = 0;
            headerMatched = false;
            continue;
        }
        if (c == '~') {
            if (keyPos == key.size())
                return i;   // the key alone: an empty value
            keyPos = 0;
            continue;
        }
        if (keyPos < 0)
            continue;
        // After a full key match, '=' gives the index just after it: in "~gain=12~" with key
        // "gain", the index of '1'. Text between the key and '=' is skipped, so "gainX=" matches
        // as well.
        if (keyPos == key.size()) {
            if (c == '=')
                return i + 1;
            continue;   // characters between the key and '=' are allowed
        }
        if (c == key.at(keyPos))
            ++keyPos;
        else
            keyPos = -1;
    }
    // A key that runs to the end of the text returns n, for which ValueAt yields an empty value.
    if (sectionMode && keyPos == key.size())
        return n;
    return -1;
}

QByteArray DictParam::ValueAt(qsizetype pos) const
{
    if (pos < 0 || pos >= m_text.size())
        return {};
    // The value runs to the next '~' or to the end of the text.
    const qsizetype end = m_text.indexOf('~', pos);
    return m_text.mid(pos, end < 0 ? -1 : end - pos);
}

bool DictParam::HasKey(const QByteArray& section, const QByteArray& key) const
{
    return FindValue(m_text, section, key) >= 0;
}

int DictParam::GetInt(const QByteArray& section, const QByteArray& key, int def) const
{
    const qsizetype pos = FindValue(m_text, section, key);
    if (pos < 0)
        return def;
    const QByteArray v = ValueAt(pos);
    return ParamTextToInt(v.constData(), v.constData() + v.size());
}

double DictParam::GetFloat(const QByteArray& section, const QByteArray& key, float def) const
{
    const qsizetype pos = FindValue(m_text, section, key);
    if (pos < 0)
        return static_cast<double>(def);
    const QByteArray v = ValueAt(pos);
    const char* p = v.constData();
    const char* e = p + v.size();
    // from_chars accepts neither leading space nor '+', so both are removed first, and a second
    // '+' gives 0.0.
    while (p < e && IsCSpace(*p))
        ++p;
    if (p < e && *p == '+')
        ++p;
    if (p < e && *p == '+')
        return 0.0;
    double r = 0.0;
    const auto res = std::from_chars(p, e, r, std::chars_format::general);
    // A value that is not a number gives 0.0, not def, because def is used only when the key is
    // missing; an out-of-range value also leaves r at 0.0.
    if (res.ec == std::errc::invalid_argument)
        return 0.0;
    return r;
}

QByteArray DictParam::GetText() const
{
    const qsizetype tilde = m_text.indexOf('~');
    const qsizetype n = tilde < 0 ? m_text.size() : tilde;
    // The display text is cut to at most MaxTextLength bytes.
    return m_text.left(std::min<qsizetype>(n, MaxTextLength));
}

} // namespace velstra::classic
