// The message box and dialog seam: a shown box answers its handler with the
// button clicked (or its escape button when closed otherwise), a responder
// answers without showing anything yet through the event loop, and a
// handler whose target is gone is not called; Qt's file dialog opens wide
// enough for its columns.
#include "common/ui/DialogSeam.h"
#include "testsupport/testsupport_ui.h"
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QApplication>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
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
    ASSERT_TRUE(testsupport::DeliverQueued());
    EXPECT_FALSE(called);
}

TEST(DialogSeam, FileDialogOpensWideEnoughForItsColumnsAndKeepsTheUsersSize)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("Octavia_motor_20261214.err")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(123456, 'x'));
    file.close();

    QFileDialog files(nullptr, QStringLiteral("Save"), folder.path());
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_TRUE(velstra::ShowDialog(&files));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&files));
    EXPECT_EQ(files.size(), velstra::kFileDialogSize);
    // Every column of the listing shows its texts whole once the folder is read.
    auto* view = files.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return view->model()->rowCount(view->rootIndex()) == 1; }));
    auto need = [&](int c) {
        const QModelIndex cell = view->model()->index(0, c, view->rootIndex());
        return view->fontMetrics().horizontalAdvance(cell.data().toString()) +
               2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
               (c == 0 ? view->iconSize().width() + view->indentation() : 0);
    };
    // The columns are fitted once the read rows have been laid out.
    PumpUntil([&] {
        for (int c = 0; c < view->header()->count(); ++c)
            if (!view->header()->isSectionHidden(c) && view->header()->sectionSize(c) < need(c))
                return false;
        return true;
    });
    for (int c = 0; c < view->header()->count(); ++c) {
        if (view->header()->isSectionHidden(c))
            continue;
        const QString text = view->model()->index(0, c, view->rootIndex()).data().toString();
        EXPECT_GE(view->header()->sectionSize(c), need(c)) << "column " << c << " \"" << text.toStdString() << "\"";
    }
    auto* places = files.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    ASSERT_NE(places, nullptr);
    EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0));
    testsupport::SaveScreenshot(&files, QStringLiteral("qt_file_dialog_fitted"), QStringLiteral("en"));
    files.reject();

    // A size the user gave it stays at the next showing; other dialogs keep theirs.
    files.resize(700, 450);
    velstra::ShowDialog(&files);
    EXPECT_EQ(files.size(), QSize(700, 450));
    files.reject();
    QDialog plain;
    plain.resize(300, 200);
    velstra::ShowDialog(&plain);
    EXPECT_EQ(plain.size(), QSize(300, 200));
    plain.reject();
}

// A word wider than the limit gets places to break; every other word, and
// the blanks and line ends between words, stay as they are.
TEST(DialogSeam, OnlyAWordWiderThanTheLimitGetsPlacesToBreak)
{
    const QFontMetrics fm(QApplication::font());
    const QChar zwsp(0x200B);
    const int limit = 300;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x9A\x97");   // a car, two UTF-16 units
    const QString accent = QString::fromUtf8("e\xCC\x8C");          // e and a combining caron
    const struct {
        const char* why;
        QString text;
        bool broken;
    } cases[] = {
        {"short words", "Soubor se nepodařilo přejmenovat!\n/tmp/x/a.err: Is a directory", false},
        {"a path as wide as the limit allows", QString(fm.horizontalAdvance('x') ? limit / fm.horizontalAdvance('x') : 10, 'x'), false},
        {"a long name without a blank", "\"" + QString(200, QChar(0x159)) + ".err\"\nThe name is too long.", true},
        {"pairs and marks", QString("a ") + emoji.repeated(120) + " " + accent.repeated(120), true},
    };
    for (const auto& c : cases) {
        const QString out = velstra::BreakWideWords(c.text, fm, limit);
        QString back = out;
        back.remove(zwsp);
        EXPECT_EQ(back, c.text) << c.why;
        EXPECT_EQ(out.contains(zwsp), c.broken) << c.why;
        for (const QString& line : out.split(QRegularExpression("[\\s\\x{200B}]"), Qt::SkipEmptyParts))
            EXPECT_LE(fm.horizontalAdvance(line), limit) << c.why << " " << line.toStdString();
        for (qsizetype i = 0; i + 1 < out.size(); ++i) {
            if (out.at(i + 1) == zwsp) {
                EXPECT_FALSE(out.at(i).isHighSurrogate()) << c.why << " at " << i;
            }
            if (out.at(i) == zwsp) {
                EXPECT_FALSE(out.at(i + 1).isLowSurrogate() || out.at(i + 1).isMark()) << c.why << " at " << i;
            }
        }
    }
}

// A box with a long name without a blank stays on the screen and shows its
// whole text, the reason after the name too.
TEST(DialogSeam, ABoxWithALongNameWrapsItAndStaysOnTheScreen)
{
    velstra::TMessageBoxSpec spec;
    spec.text = "\"Mereni_pred_opravou_" + QString(190, QChar(0x159)) +
                ".err\"\nThe name is too long for the file system: a file name may take at most 255 bytes (a letter "
                "with a diacritic mark takes two; a record with a settings file keeps 4 of them for \".ini\").";
    spec.caption = "Error";
    spec.icon = QMessageBox::Critical;
    spec.objectName = "LongName";
    QWidget window;
    window.resize(600, 400);
    window.show();
    QPointer<QMessageBox> box = velstra::ShowMessageBox(&window, spec);
    ASSERT_TRUE(box);
    ASSERT_TRUE(PumpUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(testsupport::TextAsRead(box->text()), spec.text);
    for (const std::string& fault : testsupport::WindowFaults(box))
        ADD_FAILURE() << fault;
    box->close();
    ASSERT_TRUE(PumpUntil([&] { return box.isNull(); }));
}
