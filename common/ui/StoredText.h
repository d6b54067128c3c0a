#pragma once
// A value read from a file into a line edit whose length limit is there to
// stop typing. QLineEdit::setText cuts a text to the line's maxLength, so a
// dialog that loaded a longer stored value and wrote its line back on OK
// would store the cut value although the user never touched it. Through
// these two calls the line shows the stored value whole (its limit then
// grows to the value's length, so typing still cannot make it longer), and
// the text to store is the value exactly as read for as long as the line
// shows what it was filled with; once the user (or the program) puts another
// text in the line, that text is stored.
#include <QString>

class QLineEdit;

namespace velstra {

// Fills the line with a value read from a file. The line's own limit (the
// one it had before its first fill) stays the limit for shorter values.
void SetStoredText(QLineEdit* edit, const QString& value);

// What to write back for the line: the stored value as read while the line
// shows what SetStoredText put in it, else the line's text.
QString TextToStore(const QLineEdit* edit);

} // namespace velstra
