#pragma once
// TfrmTextView: a resizable window that shows a multi-line text (the reply of
// a device service call, the output of the ping program) in a fixed-pitch
// font and copies it to the clipboard. The caller fills txtReply and
// lblBytes, may set the window's colour and a caption of its own, and shows
// it modally with ShowModal() or as a window of its own with show(); the
// window never blocks the event loop (the result arrives through
// QDialog::finished).
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace belvane {

class TFramePlacer;
class TfrmTextView : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTextView(QWidget* parent = nullptr);

    // Controls, named as the form names them.
    QPlainTextEdit* txtReply = nullptr;   // the text shown
    QPushButton* btnOK = nullptr;         // default button; Esc presses it too
    QPushButton* btnCopy = nullptr;
    QLabel* lblBytes = nullptr;           // a size line set by the caller

    // Shows the window modally (window-modal to its parent, application-modal
    // without one) and returns at once.
    void ShowModal();
    // The window's background colour.
    void SetColor(const QColor& colour);
    // A caption of the caller's own, kept at every showing; empty: the
    // service call's caption (text 99).
    void SetCaption(const QString& caption);

    // The memo's lines as the clipboard gets them: each line followed by CR
    // LF, the last one too; a final line break adds no empty line.
    static QString ClipboardText(const QString& memoText);

    QSize sizeHint() const override;
    // Shows the window with its texts, centred on the screen.
    void setVisible(bool visible) override;

    void FormShow();
    void btnOKClick();
    void btnCopyClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFramePlacer* m_placer = nullptr;
    QString m_caption;
};

} // namespace belvane
