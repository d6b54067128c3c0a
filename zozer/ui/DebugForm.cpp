/*
 * Builds the debug tool window: a read-only fixed-font memo with clear and close buttons, and
 * appends numbered, timestamped lines to it through AddLine. The clear button and AddLine share
 * m_counter, so numbering restarts at 1 after a manual clear or after the automatic clear at the
 * limit. Closing the window emits Closed.
 */
#include "zozer/ui/DebugForm.h"
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace zozer {

namespace {

// Once the counter reaches this, the next AddLine clears the memo instead of appending.
constexpr uint16_t kMaxLines = 2000;

} // namespace

TfrmDebug::TfrmDebug(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Debug"));
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo->setMinimumHeight(240);
    btnVymaz = new QPushButton(QStringLiteral("Vymaž"), this);
    btnVymaz->setObjectName(QStringLiteral("btnVymaz"));
    btnZavri = new QPushButton(QStringLiteral("Zavři"), this);
    btnZavri->setObjectName(QStringLiteral("btnZavri"));
    // Resetting the counter with the memo makes the next line "[1]" again.
    connect(btnVymaz, &QPushButton::clicked, this, [this] {
        memo->clear();
        m_counter = 0;
    });
    connect(btnZavri, &QPushButton::clicked, this, &QWidget::close);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(6, 6, 6, 6);
    box->addWidget(memo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnVymaz);
    buttons->addWidget(btnZavri);
    box->addLayout(buttons);
    // The window's minimum height is 360 minus the memo's 240, which is 120.
    resize(560, 360);
    // Narrower than designed or so low that the memo vanishes: not allowed.
    setMinimumSize(560, 360 - memo->minimumHeight());
    // This must come after the minimum size is taken from it; in the other order the window's
    // minimum height would be 360.
    memo->setMinimumHeight(0);
    memo->setPlainText(QStringLiteral("Debug start"));
}

void TfrmDebug::AddLine(const QString& text)
{
    // The text that arrives at the limit is dropped, not written after the clear.
    if (m_counter >= kMaxLines) {
        memo->clear();
        m_counter = 0;
        return;
    }
    ++m_counter;
    // Each line reads "[n] HH:mm:ss> text", with n counting from 1.
    memo->appendPlainText(QStringLiteral("[%1] %2> %3")
                              .arg(m_counter)
                              .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                              .arg(text));
}

void TfrmDebug::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Emitted on every close, after the base handler has run.
    Q_EMIT Closed();
}

} // namespace zozer
