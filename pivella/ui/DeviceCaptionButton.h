#pragma once
// A menu entry of the session window (main menu, sub-menu): a push button
// whose caption is a device text. The device marks words bold with "<b>" and
// "</b>"; the button shows them bold and every other character as written.
// The caption is painted from a document that loads nothing, so no device
// text can bring in a picture or a file.
#include <QPushButton>
#include <QString>

class QTextDocument;

namespace pivella {

class TDeviceCaptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit TDeviceCaptionButton(QWidget* parent = nullptr);

    // The device text; text() becomes its plain form (bold tags left out,
    // an ampersand a character rather than a mnemonic).
    void SetCaption(const QString& deviceText);
    // The device text as it came.
    QString Caption() const { return m_caption; }
    // What is painted.
    const QTextDocument* CaptionDocument() const { return m_doc; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_caption;
    QTextDocument* m_doc;
};

} // namespace pivella
