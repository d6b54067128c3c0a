#pragma once
// The debug window: the acquisition thread's lines, numbered, with the time.
#include <QWidget>
#include <cstdint>

class QPlainTextEdit;
class QPushButton;

namespace zozer {

class TfrmDebug : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDebug(QWidget* parent = nullptr);

    // Adds "[n] <time>> text"; the line after the 2000th clears the memo
    // and the counter instead (that text is dropped).
    void AddLine(const QString& text);
    uint16_t Counter() const { return m_counter; }

    QPlainTextEdit* memo;
    QPushButton* btnVymaz;
    QPushButton* btnZavri;

Q_SIGNALS:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    uint16_t m_counter = 0;
};

} // namespace zozer
