// A stored value in a line edit with a typing limit: shown whole, written
// back as read unless the line was given another text.
#include "common/ui/StoredText.h"
#include "testsupport/testsupport_ui.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_common_ui_StoredText"));

using velstra::SetStoredText;
using velstra::TextToStore;

TEST(StoredText, ValuesComeBackAsReadUntilTheLineChanges)
{
    const QString huge(40000, QLatin1Char('x'));   // beyond Qt's own line ceiling
    struct Case {
        int limit;
        QString value;
    };
    const Case cases[] = {
        {15, QStringLiteral("zarvo-dilna.local")},
        {15, QStringLiteral("192.168.1.251")},
        {4, QStringLiteral("12.50")},
        {5, QStringLiteral("100000")},
        {0, QStringLiteral("no limit at all, a long line of text")},
        {18, QString()},
        {40, QStringLiteral("  Příliš žluťoučký kůň úpěl ďábelské ódy  ")},
        {17, huge},
        // Control characters: the bytes Windows-1250 has no letter for read
        // as U+0081 ..., and a no-break space at an end.
        {18, QString::fromUtf8("\xC2\x81\xC2\x83\xC2\x88\xC2\x90\xC2\x98 Kuňák\xC2\xA0")},
        {40, QString::fromUtf8("\xC4\xB9\xC2\x98" "eho\xC4\xB9\xE2\x84\xA2 \xC4\x82\xC2\x81" "d\xC4\x82\xCB\x87m")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.left(30).toStdString());
        QLineEdit edit;
        if (c.limit > 0)
            edit.setMaxLength(c.limit);
        SetStoredText(&edit, c.value);
        EXPECT_EQ(TextToStore(&edit), c.value);
        if (c.value.size() <= 32767)
            EXPECT_EQ(edit.text(), c.value);   // shown whole
    }
}

TEST(StoredText, TypingStaysLimitedAndAnEditIsStored)
{
    QLineEdit edit;
    edit.setMaxLength(15);
    SetStoredText(&edit, QStringLiteral("zarvo-dilna.local"));
    edit.setFocus();
    edit.end(false);
    QTest::keyClicks(&edit, QStringLiteral("xyz"));   // the line is full: nothing more goes in
    EXPECT_EQ(edit.text(), QStringLiteral("zarvo-dilna.local"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(TextToStore(&edit), QStringLiteral("zarvo-dilna.loca"));

    // A shorter value loaded later is held to the line's own limit again.
    SetStoredText(&edit, QStringLiteral("10.0.0.1"));
    edit.end(false);
    QTest::keyClicks(&edit, QStringLiteral("234567890"));
    EXPECT_EQ(edit.text().size(), 15);
    EXPECT_EQ(TextToStore(&edit), QStringLiteral("10.0.0.12345678"));

    // A text the program puts in (a device chosen from a search) is stored.
    SetStoredText(&edit, QStringLiteral("zarvo-dilna.local"));
    edit.setText(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(TextToStore(&edit), QStringLiteral("192.168.1.20"));

    // A line never filled from a file stores what it shows.
    QLineEdit plain;
    plain.setText(QStringLiteral("abc"));
    EXPECT_EQ(TextToStore(&plain), QStringLiteral("abc"));
}

} // namespace
