/*
 * Finds "~key" items in a parameter's dictionary text and converts what follows them.
 * FindParamValue gives the offset where a value starts, and the DictParam readers parse from that
 * offset until the first character that cannot belong to a number, so the next "~" ends a value.
 */
#include "device/Dictparam.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace velstra {

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Scans once from the start and tracks whether the scan is inside the wanted section. Example: for
// "Speed~max=120~min=5" with an empty section and key "min", the '~' at 13 is followed by "min"
// and '=', so 18 is returned.
qsizetype FindParamValue(const QByteArray& text, const QByteArray& section, const QByteArray& key)
{
    if (text.isEmpty() || key.isEmpty())
        return -1;
    const qsizetype n = text.size();
    const char* t = text.constData();
    bool inside = section.isEmpty();
    qsizetype i = 0;
    while (i < n) {
        const char c = t[i];
        if (!inside) {
            if (c == '[') {
                const qsizetype close = text.indexOf(']', i + 1);
                if (close < 0)
                    return -1;
                // A header matches only when its length and bytes are exactly the section's. A '['
                // with no ']' after it ends the search.
                inside = (close - i - 1 == section.size()) &&
                         std::memcmp(t + i + 1, section.constData(), static_cast<size_t>(section.size())) == 0;
                i = close + 1;
                continue;
            }
            ++i;
            continue;
        }
        if (c == '[') {
            // When no section is asked for, the first header ends the items searched.
            if (section.isEmpty())
                return -1;
            inside = false;   // the section has ended; read this header afresh
            continue;
        }
        if (c == '~') {
            const qsizetype name = i + 1;
            const qsizetype end = name + key.size();
            if (end <= n && std::memcmp(t + name, key.constData(), static_cast<size_t>(key.size())) == 0) {
                // A key must be followed by '=', '~' or the end of the text, so "ab" does not
                // match "~abc=1".
                if (end == n)
                    return n;
                if (t[end] == '=')
                    return end + 1;
                if (t[end] == '~')
                    return end;
            }
            i = name;
            continue;
        }
        ++i;
    }
    return -1;
}

int ParamTextToInt(const char* p, const char* e)
{
    while (p < e && IsCSpace(*p))
        ++p;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    long long v = 0;
    while (p < e && *p >= '0' && *p <= '9') {
        // Digits past the cap are still consumed but no longer added, which keeps v within long
        // long until it is clamped. "-2147483648" gives INT_MIN.
        if (v <= static_cast<long long>(INT_MAX) + 1)
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool DictParam::HasKey(const QByteArray& section, const QByteArray& key) const
{
    return FindParamValue(m_text, section, key) >= 0;
}

int DictParam::GetInt(const QByteArray& section, const QByteArray& key, int def) const
{
    const qsizetype pos = FindParamValue(m_text, section, key);
    if (pos < 0)
        return def;
    return ParamTextToInt(m_text.constData() + pos, m_text.constData() + m_text.size());
}

double DictParam::GetFloat(const QByteArray& section, const QByteArray& key, float def) const
{
    const qsizetype pos = FindParamValue(m_text, section, key);
    if (pos < 0)
        return def;
    const char* p = m_text.constData() + pos;
    const char* e = m_text.constData() + m_text.size();
    while (p < e && IsCSpace(*p))
        ++p;
    // from_chars takes no leading '+', so a '+' is skipped unless another sign follows it. "+-5"
    // is therefore read as invalid.
    if (p < e && *p == '+' && p + 1 < e && *(p + 1) != '-' && *(p + 1) != '+')
        ++p;
    double v = 0.0;
    const auto r = std::from_chars(p, e, v, std::chars_format::general);
    // Unreadable text gives 0.0, not def.
    if (r.ec == std::errc::invalid_argument)
        return 0.0;
    return v;   // out of range: from_chars leaves v; treat as read
}

} // namespace velstra
