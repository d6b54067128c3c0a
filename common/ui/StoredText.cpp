/*
 * Keeps a value read from a file whole in a length-limited line edit by storing three dynamic
 * properties on the edit. It returns that value unchanged for as long as the line still shows it.
 */
#include "common/ui/StoredText.h"

#include <QLineEdit>
#include <QVariant>

#include <algorithm>

namespace velstra {

namespace {

// Qt's own ceiling for a line's maxLength.
constexpr int kLongestLine = 32767;

constexpr const char* kTypingLimit = "velstraTypingLimit";
constexpr const char* kStoredValue = "velstraStoredValue";
constexpr const char* kShownText = "velstraShownText";

} // namespace

void SetStoredText(QLineEdit* edit, const QString& value)
{
    if (!edit)
        return;
    // The first fill records the edit's own limit, and later fills reuse it. A limit of 17 grows
    // to 20 for a 20-character value and returns to 17 for a 10-character one.
    QVariant limit = edit->property(kTypingLimit);
    if (!limit.isValid()) {
        limit = edit->maxLength();
        edit->setProperty(kTypingLimit, limit);
    }
    edit->setMaxLength(std::max(limit.toInt(), std::min<int>(static_cast<int>(value.size()), kLongestLine)));
    edit->setText(value);
    edit->setCursorPosition(0);
    edit->setModified(false);
    edit->setProperty(kStoredValue, value);
    // The comparison in TextToStore uses the text after setText, which may be cut to 32767
    // characters, rather than the value itself.
    edit->setProperty(kShownText, edit->text());
}

QString TextToStore(const QLineEdit* edit)
{
    if (!edit)
        return {};
    const QVariant stored = edit->property(kStoredValue);
    if (stored.isValid() && edit->text() == edit->property(kShownText).toString())
        return stored.toString();
    return edit->text();
}

} // namespace velstra
