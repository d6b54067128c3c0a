// The text viewer, driven offscreen through its named controls.
#include "belvane/FormatSize.h"
#include "belvane/Lang.h"
#include "belvane/ui/TextView.h"
#include "testsupport/testsupport_ui.h"
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace belvane;
using testsupport::Click;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_TextView"));

// A reply of a service call as the device sends it: many lines, some wider
// than the window.
QString LongReply()
{
    // LongReply builds three header lines, thirty rows, a Czech note and an empty string. Joining
    // with '\n' makes that trailing empty string end the text with a newline. Every row is much
    // wider than a 583-pixel window in a fixed-pitch font, so the layout test can expect a
    // horizontal scroll bar at the smaller sizes.
    QStringList lines;
    lines << QStringLiteral("Service code 1207 accepted")
          << QStringLiteral("Module  Version  Date        Checksum   State")
          << QStringLiteral("------  -------  ----------  ---------  ----------------------------------------------");
    // Each row is filled from i. For i = 1: "P%1" is 1000 + 7 padded to four digits, giving
    // "P1007"; "%2.%3" becomes 4 + 1 % 3 = 5 and 10 + 1 = 11, giving "5.11"; "%4" is 1 + 1 % 28 =
    // 2 padded to "02", giving "2026-11-02". The last field is printed in hex, padded to eight
    // digits.
    for (int i = 0; i < 30; ++i)
        lines << QStringLiteral("P%1  %2.%3     2026-11-%4  0x%5  ok; counters reset, adaptation values kept as stored")
                     .arg(1000 + i * 7, 4, 10, QLatin1Char('0'))
                     .arg(4 + i % 3)
                     .arg(10 + i, 2, 10, QLatin1Char('0'))
                     .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                     .arg(0x1A2B3C40u + static_cast<unsigned>(i) * 977u, 8, 16, QLatin1Char('0'));
    lines << QString::fromUtf8("Poznámka: řídicí jednotka odpověděla, žádná závada") << QString();
    return lines.join('\n');
}

class TextViewTest : public ::testing::Test {
protected:
    // Every test starts in language 2, whose texts are the English ones in the table further down.
    // Anything read before a test calls LangSelect is therefore English.
    void SetUp() override { LangSelect(2); }
};

TEST_F(TextViewTest, ControlsAndTheirPlaces)
{
    // The form is created without being shown. Its children already exist, so Find can look them
    // up by object name.
    TfrmTextView form;
    auto* memo = Find<QPlainTextEdit>(&form, "txtReply");
    auto* ok = Find<QPushButton>(&form, "btnOK");
    auto* copy = Find<QPushButton>(&form, "btnCopy");
    auto* bytes = Find<QLabel>(&form, "lblBytes");
    // The test stops here if any control is missing, so the lines below never touch a null
    // pointer.
    ASSERT_TRUE(memo && ok && copy && bytes);

    // The starting size is exact, while the minimum is only bounded from below. The resize to
    // 100x100 at the end checks that the minimum is actually enforced.
    EXPECT_EQ(form.size(), QSize(583, 414));
    EXPECT_GE(form.minimumWidth(), 480);
    EXPECT_GE(form.minimumHeight(), 320);
    // Fixed pitch by its glyphs: some monospaced fonts (Noto Sans Mono) are
    // not flagged as such by fontconfig.
    const QFontMetrics fm(memo->font());
    // Each pair sets a narrow glyph against a wide one. A proportional font fails at least one of
    // the two comparisons.
    EXPECT_EQ(fm.horizontalAdvance(QLatin1Char('i')), fm.horizontalAdvance(QLatin1Char('W')));
    EXPECT_EQ(fm.horizontalAdvance(QLatin1Char('.')), fm.horizontalAdvance(QLatin1Char('M')));
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // With NoWrap the long rows stay single lines. Otherwise the horizontal scroll bar's maximum
    // checked in the size loop would stay at zero.
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Only OK is the default button. The Enter key in the close test depends on this.
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(copy->isDefault());
    EXPECT_EQ(bytes->textFormat(), Qt::PlainText);

    // txtReply and lblBytes are public members, the same objects that Find returned by name above.
    form.txtReply->setPlainText(LongReply());
    form.lblBytes->setText("2.50kB");
    form.show();
    // The layout runs only once the window is exposed, so geometry is read after this wait and not
    // before.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The sizes are the starting size, the smallest allowed size and a larger one. Every rule
    // below must hold at all three.
    for (const QSize size : {QSize(583, 414), QSize(480, 320), QSize(900, 600)}) {
        form.resize(size);
        // processEvents lets the layout apply the resize before any child geometry is read.
        QCoreApplication::processEvents();
        // The memo fills the window above the buttons; the size line at the
        // left, OK in the middle, Copy at the right, all on one row.
        EXPECT_LT(memo->geometry().bottom(), ok->geometry().top());
        EXPECT_GT(memo->width(), form.width() - 40);
        EXPECT_LT(bytes->geometry().right(), ok->geometry().left());
        EXPECT_LT(ok->geometry().right(), copy->geometry().left());
        // OK must stay within 3 pixels of the window's horizontal centre at every size, not just
        // sit between the other two.
        EXPECT_NEAR(ok->geometry().center().x(), form.rect().center().x(), 3);
        EXPECT_EQ(ok->geometry().center().y(), copy->geometry().center().y());
        EXPECT_GT(copy->geometry().right(), form.width() - 30);
        EXPECT_LT(bytes->geometry().left(), 30);
        // At 900 pixels wide the rows may fit, so the scroll-bar maxima are checked only at 583
        // and 480.
        if (size.width() <= 583) {   // the reply is wider and longer than the memo
            EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0) << size.width();
            EXPECT_GT(memo->verticalScrollBar()->maximum(), 0) << size.width();
        }
    }
    // The caller's colour.
    form.SetColor(QColor(189, 0, 0));
    // SetColor is expected to land in the Window role of the form's palette.
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(189, 0, 0));
    // Never smaller than its smallest size.
    form.resize(100, 100);
    // The resize below the minimum is clamped, and the width and height checks confirm it after
    // the events are processed.
    QCoreApplication::processEvents();
    EXPECT_GE(form.width(), 480);
    EXPECT_GE(form.height(), 320);
}

TEST_F(TextViewTest, TextsFollowTheLanguageAtEveryShow)
{
    TfrmTextView form;
    // Each case pairs a language number with its expected texts. 64 has no texts of its own here
    // and expects the English ones. The '&' marks each button's mnemonic letter.
    struct Case { int language; const char* caption; const char* ok; const char* copy; };
    const Case cases[] = {
        {1, "Výsledek servisního volání", "&OK", "&Kopírovat"},
        {2, "Result of service call", "&OK", "&Copy"},
        {8, "Ergebnis des Serviceaufrufs", "&OK", "&Kopieren"},
        {4, "Risultato della chiamata di assistenza", "&OK", "&Copia"},
        {64, "Result of service call", "&OK", "&Copy"},
    };
    for (const Case& c : cases) {
        LangSelect(c.language);
        // The same form is shown again each round. So the texts must follow the language selected
        // before that show, not the one in force when the form was constructed.
        form.ShowModal();
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isModal());
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.caption)) << c.language;
        EXPECT_EQ(form.btnOK->text(), QString::fromUtf8(c.ok)) << c.language;
        EXPECT_EQ(form.btnCopy->text(), QString::fromUtf8(c.copy)) << c.language;
        // Hiding between rounds lets the next ShowModal do a fresh show.
        form.hide();
    }
}

TEST_F(TextViewTest, ACaptionOfTheCallersOwnStaysAtEveryShow)
{
    TfrmTextView form;
    // A caption set by the caller must survive every later show, whatever language is selected.
    form.SetCaption("Ping 10.0.0.7");
    for (int language : {1, 2, 8}) {
        LangSelect(language);
        form.show();
        EXPECT_EQ(form.windowTitle(), "Ping 10.0.0.7") << language;
        // The Copy button still follows the language (text 98) while the caption stays fixed.
        EXPECT_EQ(form.btnCopy->text(), GetLangText(98)) << language;
        form.hide();
    }
    // Without one, the service call's caption again.
    form.SetCaption(QString());
    form.show();
    EXPECT_EQ(form.windowTitle(), GetLangText(99));
}

TEST_F(TextViewTest, OkAndEscCloseWithResultOk)
{
    TfrmTextView form;
    // The spy records the int result of each finished signal, so every close can be checked as
    // Accepted.
    QSignalSpy finished(&form, &QDialog::finished);
    form.ShowModal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Centred on the screen.
    const QRect area = form.screen()->availableGeometry();
    // The frame, not the client area, is centred within the available screen area, within 2
    // pixels.
    EXPECT_NEAR(form.frameGeometry().center().x(), area.center().x(), 2);
    EXPECT_NEAR(form.frameGeometry().center().y(), area.center().y(), 2);
    ASSERT_TRUE(Click(&form, "btnOK"));
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Accepted));

    form.ShowModal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Escape also finishes with Accepted, the same result as OK.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(1).at(0).toInt(), int(QDialog::Accepted));

    // Enter presses the default button.
    form.ShowModal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Return presses the default button, which is OK, so the window closes a third time.
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(finished.count(), 3);
}

TEST_F(TextViewTest, CopyPutsEveryLineWithCrLf)
{
    TfrmTextView form;
    form.txtReply->setPlainText("a\nb");
    form.show();
    // The clipboard is preset, so the first check proves that Copy wrote to it.
    QApplication::clipboard()->setText("old");
    ASSERT_TRUE(Click(&form, "btnCopy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QString("a\r\nb\r\n"));
    EXPECT_TRUE(form.isVisible());   // Copy leaves the window open

    struct Case { const char* memo; const char* clipboard; };
    // Every line ends with CRLF, including the last. A single trailing newline adds no empty line
    // ("a\n" gives "a\r\n"). Existing CRLF pairs are not doubled. Blank lines and surrounding
    // whitespace are kept. Empty text gives an empty clipboard, which also overwrites the previous
    // case's content.
    const Case cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\n", "a\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"\n", "\r\n"},
        {"  x  \n\ty", "  x  \r\n\ty\r\n"},
    };
    for (const Case& c : cases) {
        // The static ClipboardText and the button path through the memo must agree for every case.
        EXPECT_EQ(TfrmTextView::ClipboardText(c.memo), QString(c.clipboard)) << c.memo;
        form.txtReply->setPlainText(c.memo);
        ASSERT_TRUE(Click(&form, "btnCopy"));
        EXPECT_EQ(QApplication::clipboard()->text(), QString(c.clipboard)) << c.memo;
    }
    // Non-ASCII text passes through unchanged; only the line ends change.
    const QString czech = QString::fromUtf8("Řídicí jednotka: žádná závada\nNapětí 12,4 V");
    form.txtReply->setPlainText(czech);
    ASSERT_TRUE(Click(&form, "btnCopy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("Řídicí jednotka: žádná závada\r\nNapětí 12,4 V\r\n"));
}

TEST_F(TextViewTest, Screenshots)
{
    // A new form is built inside the loop after LangSelect, so each screenshot shows the texts of
    // its own language from construction.
    for (const auto& [language, code] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        LangSelect(language);
        TfrmTextView form;
        form.txtReply->setPlainText(LongReply());
        const QString reply = form.txtReply->toPlainText();
        // The size is the UTF-8 byte count, not the QString length, so each Czech accented letter
        // counts twice. The number is formatted in the language's locale, and text 100 is appended
        // after a space.
        form.lblBytes->setText(FormatSize(static_cast<uint32_t>(reply.toUtf8().size()),
                                          QLocale(language == 1 ? QLocale::Czech : QLocale::English)) +
                               QLatin1Char(' ') + GetLangText(100));
        form.ShowModal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        testsupport::SaveScreenshot(&form, "belvane_textview", code);
        form.hide();
    }
}

} // namespace
