#pragma once
// The named controls the settings dialog and its pages are built from: each
// gets the control name of the form as its objectName; buttons never take
// Enter as the dialog's default.
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace belvane::settings_parts {

template <class T>
T* Named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

inline QLabel* NewLabel(QWidget* parent, const char* name, const QString& text = QString())
{
    return Named(new QLabel(text, parent), name);
}

// A line with at most `maxLength` characters (0: no limit).
inline QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength = 0)
{
    auto* e = Named(new QLineEdit(parent), name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

inline QPushButton* NewButton(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* b = Named(new QPushButton(text, parent), name);
    b->setAutoDefault(false);
    return b;
}

// A "..." button just wide enough for its dots.
inline QPushButton* NewDotsButton(QWidget* parent, const char* name)
{
    auto* b = NewButton(parent, name, QStringLiteral("..."));
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
    return b;
}

inline QGroupBox* NewGroup(QWidget* parent, const char* name)
{
    return Named(new QGroupBox(parent), name);
}

} // namespace belvane::settings_parts
