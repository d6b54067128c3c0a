// The message dialog helper and the main-window pointer, driven offscreen.
#include "pivotra/Lang.h"
#include "pivotra/ui/DialogHelper.h"
#include "testsupport/testsupport_ui.h"
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace pivotra;
using testsupport::Click;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_DialogHelper"));

// Stands in for a window that asked the question.
class Asker : public QObject {
public:
    void answer(int a) { answers.push_back(a); }
    std::vector<int> answers;
};

class DialogHelperTest : public ::testing::Test {
protected:
    void SetUp() override { LangSelect(2); }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->close();
        testsupport::WaitUntilNoWindow<QMessageBox>();
    }
};

} // namespace

TEST_F(DialogHelperTest, MainFormPointerIsSetOnceAndFollowsTheWindow)
{
    EXPECT_FALSE(HasMainForm());
    EXPECT_EQ(MainForm(), nullptr);
    {
        QWidget main;
        SetMainForm(&main);
        EXPECT_TRUE(HasMainForm());
        EXPECT_EQ(MainForm(), &main);
        // The dialog belongs to the main window.
        QMessageBox* box = ShowMessageDialog(QStringLiteral("text"), QStringLiteral("caption"), DIALOG_INFORMATION);
        EXPECT_EQ(box->parentWidget(), &main);
        box->close();
    }
    // A main window that is gone is never handed out.
    EXPECT_FALSE(HasMainForm());
    EXPECT_EQ(MainForm(), nullptr);
}

TEST_F(DialogHelperTest, ABoxIsShownOverTheWindowItIsAbout)
{
    QWidget main;
    SetMainForm(&main);
    main.show();
    // A session window over the main window, and a dialog of the session's.
    QWidget session;
    session.setWindowModality(Qt::ApplicationModal);
    session.show();
    QObject sessionPart(&session);
    QDialog settings(&session);
    QWidget hidden;

    // The window of the target; else the window the user works in.
    EXPECT_EQ(MessageDialogOwner(&sessionPart), &session);
    EXPECT_EQ(MessageDialogOwner(&main), &main);
    EXPECT_EQ(MessageDialogOwner(nullptr), &session);
    EXPECT_EQ(MessageDialogOwner(&hidden), &session);
    settings.open();
    EXPECT_EQ(MessageDialogOwner(nullptr), &settings);
    EXPECT_EQ(MessageDialogOwner(&settings), &settings);
    // A box that is open (it goes away on its own) stands for its window.
    QMessageBox* first = ShowMessageDialog(QStringLiteral("first"), QString(), DIALOG_ERROR, {}, &sessionPart);
    EXPECT_EQ(first->parentWidget(), &session);
    QMessageBox* second = ShowMessageDialog(QStringLiteral("second"), QString(), DIALOG_ERROR);
    EXPECT_NE(second->parentWidget(), first);
    EXPECT_EQ(MessageDialogOwner(first), &session);
    second->close();
    first->close();
    settings.close();
    session.close();
    // No window shown but the main one: the main window.
    EXPECT_EQ(MessageDialogOwner(nullptr), &main);
}

TEST_F(DialogHelperTest, EachKindHasItsIconButtonsAndDefault)
{
    const struct {
        int kind;
        QMessageBox::Icon icon;
        std::vector<const char*> buttons;
        const char* defaultButton;
    } cases[] = {
        {0, QMessageBox::NoIcon, {"btnOK"}, "btnOK"},
        {1, QMessageBox::Information, {"btnOK"}, "btnOK"},
        {2, QMessageBox::Critical, {"btnOK"}, "btnOK"},
        {3, QMessageBox::Warning, {"btnOK"}, "btnOK"},
        {4, QMessageBox::Question, {"btnYes", "btnNo", "btnCancel"}, "btnCancel"},
        {5, QMessageBox::Warning, {"btnYes", "btnNo"}, "btnNo"},
        {6, QMessageBox::Warning, {"btnYes", "btnNo", "btnCancel"}, "btnNo"},
        {7, QMessageBox::NoIcon, {"btnOK"}, "btnOK"},
        {-1, QMessageBox::NoIcon, {"btnOK"}, "btnOK"},
    };
    for (const auto& c : cases) {
        QMessageBox* box = ShowMessageDialog(QStringLiteral("text"), QStringLiteral("caption"), c.kind);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible()) << c.kind;
        EXPECT_EQ(box->icon(), c.icon) << c.kind;
        EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(c.buttons.size())) << c.kind;
        for (const char* name : c.buttons)
            EXPECT_NE(Find<QPushButton>(box, QLatin1String(name)), nullptr) << c.kind << " " << name;
        ASSERT_NE(box->defaultButton(), nullptr) << c.kind;
        EXPECT_EQ(box->defaultButton()->objectName(), QLatin1String(c.defaultButton)) << c.kind;
        // The caption is not shown.
        EXPECT_FALSE(box->windowTitle().contains(QStringLiteral("caption"))) << c.kind;
        box->close();
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
    }
}

TEST_F(DialogHelperTest, TheAnswerArrivesThroughTheHandlerAfterTheCallReturned)
{
    const struct {
        int kind;
        const char* button;
        int answer;
    } cases[] = {
        {4, "btnYes", ANSWER_YES},   {4, "btnNo", ANSWER_NO},   {4, "btnCancel", ANSWER_CANCEL},
        {5, "btnYes", ANSWER_YES},   {5, "btnNo", ANSWER_NO},   {6, "btnCancel", ANSWER_CANCEL},
        {2, "btnOK", ANSWER_YES},    {0, "btnOK", ANSWER_YES},
    };
    for (const auto& c : cases) {
        Asker asker;
        QMessageBox* box = ShowMessageDialog(QStringLiteral("Delete the history?"), QStringLiteral("caption"), c.kind,
                                             &Asker::answer, &asker);
        // The call does not wait for the user.
        EXPECT_TRUE(asker.answers.empty());
        ASSERT_TRUE(Click(box, QLatin1String(c.button)));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !asker.answers.empty(); }, 10000)) << c.kind << c.button;
        EXPECT_EQ(asker.answers, std::vector<int>{c.answer}) << c.kind << " " << c.button;
        EXPECT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
    }
}

TEST_F(DialogHelperTest, EscapeGivesCancelOrNo)
{
    const struct {
        int kind;
        int answer;
    } cases[] = {{4, ANSWER_CANCEL}, {5, ANSWER_NO}, {6, ANSWER_CANCEL}};
    for (const auto& c : cases) {
        Asker asker;
        QMessageBox* box = ShowMessageDialog(QStringLiteral("text"), QString(), c.kind, &Asker::answer, &asker);
        QTest::keyClick(box, Qt::Key_Escape);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !asker.answers.empty(); }, 10000)) << c.kind;
        EXPECT_EQ(asker.answers, std::vector<int>{c.answer}) << c.kind;
    }
}

TEST_F(DialogHelperTest, WithoutHandlerOrWithItsTargetGoneNothingIsCalled)
{
    // No handler: the dialog only informs.
    QMessageBox* box = ShowMessageDialog(QStringLiteral("text"), QString(), DIALOG_CONFIRMATION);
    ASSERT_TRUE(Click(box, QStringLiteral("btnYes")));
    EXPECT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());

    // The window that asked is gone before the answer.
    int calls = 0;
    auto asker = std::make_unique<Asker>();
    box = ShowMessageDialog(QStringLiteral("text"), QString(), DIALOG_CONFIRMATION,
                            [&calls](int) { ++calls; }, asker.get());
    asker.reset();
    ASSERT_TRUE(Click(box, QStringLiteral("btnYes")));
    EXPECT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    // A result that is none of the buttons calls nothing.
    TCloseDialogHandler handler([&calls](int) { ++calls; }, nullptr);
    handler.Invoke(QMessageBox::Abort);
    handler.Invoke(QMessageBox::NoButton);
    EXPECT_EQ(calls, 0);
    handler.Invoke(QMessageBox::No);
    EXPECT_EQ(calls, 1);
}

TEST_F(DialogHelperTest, TextIsPlainAndButtonsSpeakTheCurrentLanguage)
{
    LangSelect(1);
    QMessageBox* box = ShowMessageDialog(QStringLiteral("<b>Řídicí jednotka</b>"), QString(), DIALOG_CONFIRMATION);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("<b>Řídicí jednotka</b>"));
    EXPECT_EQ(Find<QPushButton>(box, QStringLiteral("btnYes"))->text(), QStringLiteral("Ano"));
    EXPECT_EQ(Find<QPushButton>(box, QStringLiteral("btnNo"))->text(), QStringLiteral("Ne"));
    EXPECT_EQ(Find<QPushButton>(box, QStringLiteral("btnCancel"))->text(), QStringLiteral("Storno"));
    box->close();
}

TEST_F(DialogHelperTest, QtsOwnTextsFollowTheLanguage)
{
    // The language chosen in the settings and the one whose texts the
    // program shows: Qt's own buttons and dialogs take the latter.
    testsupport::ExpectQtTextsFollow(LangSelect, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {32, 32}, {64, 64}, {128, 128}, {0, 1}, {3, 1}});
    LangSelect(2);
}

// A text of the table in the language of that bit.
QString TextIn(int bit, int number)
{
    LangSelect(bit);
    return GetLangText(number);
}

// Whether a message box shows the whole of its text: the label holds every
// line at its width, and the box holds the label.
::testing::AssertionResult ShowsWholeText(QMessageBox* box)
{
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return ::testing::AssertionFailure() << "no text label";
    const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
    if (!box->rect().contains(inBox))
        return ::testing::AssertionFailure() << "the label reaches out of the box";
    // A wrapping label breaks at word boundaries, and a word wider than the
    // box anywhere.
    const QRect area = label->contentsRect();
    auto needs = [&](int wrap) { return label->fontMetrics().boundingRect(area, int(label->alignment()) | wrap, label->text()); };
    auto fits = [&](const QRect& r) { return r.width() <= area.width() && r.height() <= area.height(); };
    QRect needed = needs(label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    if (!fits(needed) && label->wordWrap())
        needed = needs(Qt::TextWrapAnywhere);
    if (!fits(needed))
        return ::testing::AssertionFailure() << "the text needs " << needed.width() << "x" << needed.height()
                                             << " and has " << area.width() << "x" << area.height();
    return ::testing::AssertionSuccess();
}

TEST_F(DialogHelperTest, EveryBoxShowsItsWholeText)
{
    const struct {
        int bit;
        int kind;
        QString text;
    } cases[] = {
        // the questions of the side menu
        {2, DIALOG_CONFIRMATION, TextIn(2, 86)},
        {1, DIALOG_CONFIRMATION, TextIn(1, 86)},
        // the device's fatal error with the link's own text after it
        {1, DIALOG_ERROR, TextIn(1, 55) + QLatin1Char('\n') +
                              QStringLiteral("TCP16: ConnectProc: Unable to connect to 192.168.100.250:10000 "
                                             "(Connection timed out after 4000 ms)")},
        {2, DIALOG_ERROR, TextIn(2, 55) + QLatin1Char('\n') + QStringLiteral("COMM02: Ping error")},
        // several lines, and a word longer than any line
        {2, DIALOG_WARNING_YES_NO_CANCEL, TextIn(2, 145)},
        {2, DIALOG_ERROR, QStringLiteral("/home/user/.local/share/Velstra/Data/Protocols/") + QString(120, QLatin1Char('x'))},
        // a name wider than the screen (a long folder), the reason after it
        {1, DIALOG_ERROR, TextIn(1, 200).arg(QStringLiteral("/tmp/") + QString(200, QLatin1Char('x')) +
                                                 QStringLiteral("/Data/abc/.err"),
                                             QString::fromUtf8("Soubor nebo složka neexistuje"))},
        {2, DIALOG_INFORMATION, QStringLiteral("OK")},
    };
    for (const auto& c : cases) {
        LangSelect(c.bit);
        QMessageBox* box = ShowMessageDialog(c.text, QString(), c.kind);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return box->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(ShowsWholeText(box)) << c.text.toStdString();
        EXPECT_EQ(testsupport::TextAsRead(box->text()), c.text);
        // On the screen, nothing of it cut.
        for (const std::string& fault : testsupport::WindowFaults(box))
            ADD_FAILURE() << fault;
        box->close();
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
    }
}

TEST_F(DialogHelperTest, Screenshots)
{
    // The dialogs the main window shows: the missing USB library (error), the
    // history deletion question and the device's fatal error.
    for (int bit : {1, 2}) {
        LangSelect(bit);
        const QString lang = bit == 1 ? QStringLiteral("cs") : QStringLiteral("en");
        QMessageBox* error = ShowMessageDialog(GetLangText(48), GetLangText(85), DIALOG_ERROR);
        testsupport::SaveScreenshot(error, QStringLiteral("pivotra_message_error"), lang);
        error->close();
        QMessageBox* question = ShowMessageDialog(GetLangText(86), GetLangText(82), DIALOG_CONFIRMATION);
        testsupport::SaveScreenshot(question, QStringLiteral("pivotra_message_confirmation"), lang);
        question->close();
        QMessageBox* fatal = ShowMessageDialog(GetLangText(55) + QLatin1Char('\n') +
                                                   QStringLiteral("TCP16: ConnectProc: Unable to connect"),
                                               GetLangText(54), DIALOG_ERROR);
        testsupport::SaveScreenshot(fatal, QStringLiteral("pivotra_message_fatal"), lang);
        fatal->close();
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
    }
}
