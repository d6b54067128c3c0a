// The message box and dialog seam: a shown box answers its handler with the
// button clicked (or its escape button when closed otherwise), a responder
// answers without showing anything yet through the event loop, and a
// handler whose target is gone is not called.
#include "common/ui/DialogSeam.h"
#include "testsupport/testsupport_ui.h"
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

using testsupport::PumpUntil;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_common_ui_DialogSeam"));

} // namespace

TEST(DialogSeam, ShownBoxAnswersWithTheButtonClicked)
{
    struct Case {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton click;   // NoButton: closed by Escape
        int expected;                        // -1: no answer
    };
    const Case cases[] = {
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, QMessageBox::No},
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Cancel},
        {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok},
        {QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        int answer = -1;
        int calls = 0;
        velstra::TMessageBoxSpec spec{QStringLiteral("Text <b>plain</b>"), QStringLiteral("Caption"),
                                      QMessageBox::Warning, c.buttons, QMessageBox::NoButton,
                                      QStringLiteral("TestBox")};
        QPointer<QMessageBox> box = velstra::ShowMessageBox(nullptr, spec, [&](int a) {
            answer = a;
            ++calls;
        });
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->objectName(), QStringLiteral("TestBox"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        if (c.click != QMessageBox::NoButton)
            box->button(c.click)->click();
        else
            box->reject();
        ASSERT_TRUE(PumpUntil([&] { return box.isNull(); }));
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(calls, 1);
    }
}

TEST(DialogSeam, ResponderAnswersWithoutShowingThroughTheEventLoop)
{
    std::vector<velstra::TDialogRequest> seen;
    velstra::TScopedDialogResponder responder([&](const velstra::TDialogRequest& r) -> std::optional<int> {
        seen.push_back(r);
        if (r.spec.objectName == QStringLiteral("Shown"))
            return std::nullopt;
        return r.dialog ? int(QDialog::Accepted) : int(QMessageBox::Yes);
    });
    int answer = -1;
    EXPECT_EQ(velstra::ShowMessageBox(nullptr, {QStringLiteral("t"), QStringLiteral("c"), QMessageBox::Question,
                                                QMessageBox::Yes | QMessageBox::No},
                                      [&](int a) { answer = a; }),
              nullptr);
    // Not yet: the answer comes from the event loop, as a click would.
    EXPECT_EQ(answer, -1);
    ASSERT_TRUE(PumpUntil([&] { return answer == QMessageBox::Yes; }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].spec.icon, QMessageBox::Question);
    EXPECT_EQ(seen[0].dialog, nullptr);

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("dlgTest"));
    int result = -1;
    EXPECT_FALSE(velstra::ShowDialog(&dialog, [&](int r) { result = r; }));
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(PumpUntil([&] { return result == QDialog::Accepted; }));
    EXPECT_EQ(seen.back().dialog, &dialog);

    // The responder may let a window through.
    QDialog shown;
    shown.setObjectName(QStringLiteral("Shown"));
    result = -1;
    EXPECT_TRUE(velstra::ShowDialog(&shown, [&](int r) { result = r; }));
    EXPECT_TRUE(shown.isVisible());
    shown.reject();
    ASSERT_TRUE(PumpUntil([&] { return result == QDialog::Rejected; }));
    // Shown again: one answer per showing.
    int calls = 0;
    velstra::ShowDialog(&shown, [&](int) { ++calls; });
    shown.accept();
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(DialogSeam, AnswerIsDroppedWhenItsTargetIsGone)
{
    velstra::TScopedDialogResponder responder(
        [](const velstra::TDialogRequest&) -> std::optional<int> { return int(QMessageBox::Ok); });
    auto target = std::make_unique<QObject>();
    bool called = false;
    velstra::ShowMessageBox(nullptr, {QStringLiteral("t"), QStringLiteral("c")}, [&](int) { called = true; },
                            target.get());
    target.reset();
    PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(called);
}
