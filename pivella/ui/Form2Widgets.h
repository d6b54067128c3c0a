#pragma once
// Small pieces the session window's screen panels share: named controls, the
// panel title, and the rich-text view for device texts.
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVariant>

namespace pivella {

inline QLabel* Form2Label(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

inline QPushButton* Form2Button(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumWidth(100);
    return b;
}

// The title of a screen panel (StaticText3, StaticText6 ...).
inline QLabel* Form2Title(const char* name, QWidget* parent)
{
    QLabel* l = Form2Label(name, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// A device text on a button: an ampersand is a character, not a mnemonic.
inline QString Form2ButtonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A document that loads nothing: a device text may name any file, and no
// picture, style sheet or other resource of it is ever read.
class TNoResourceDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// A read-only rich-text view of device texts: it loads no resources and
// follows no links.
class TDeviceTextView : public QTextBrowser {
public:
    explicit TDeviceTextView(QWidget* parent = nullptr) : QTextBrowser(parent)
    {
        setDocument(new TNoResourceDocument(this));
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setReadOnly(true);
        setUndoRedoEnabled(false);
    }
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

} // namespace pivella
