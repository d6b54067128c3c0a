#pragma once
// The archive window's detail pane viewer: a record page with its long
// tables drawn by the viewer itself, pictures asked of the window by the
// names the page wrote, and nothing else ever fetched.
#include <QTextBrowser>
#include <QVariant>
#include <functional>

namespace tomvera {

class TRowBands;

// The detail pane's HTML viewer: pictures come from the window's callback,
// by the name the page wrote; nothing else is ever fetched.
class THtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit THtmlView(QWidget* parent = nullptr);
    std::function<QVariant(const QString&)> OnImageRequest;
    // Shows a page; its picture references reach OnImageRequest by the
    // names the page wrote.
    void SetPage(const QString& html);
    QVariant loadResource(int type, const QUrl& name) override;
    // The page's long tables, which the viewer draws itself.
    TRowBands* Bands() const { return m_bands; }

private:
    TRowBands* m_bands;
};

} // namespace tomvera
