// The save dialog of a result: its two modes, the last-file group, the
// answers of its buttons, and screenshots in Czech and English.
#include "pivotra/Lang.h"
#include "pivotra/ui/SaveErrForm.h"
#include "testsupport/testsupport_ui.h"
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_SaveErrForm"));

class SaveErrFormTest : public ::testing::Test {
protected:
    void SetUp() override { LangSelect(2); }
    void TearDown() override { LangSelect(1); }

    // Opens the dialog as the session window does and returns its answer
    // after `act` has run on it.
    static int Answer(TfrmSaveErr& dialog, const std::function<void()>& act)
    {
        int result = -1;
        QObject::connect(&dialog, &QDialog::finished, &dialog, [&result](int r) { result = r; });
        dialog.open();
        act();
        testsupport::PumpUntil([&] { return result != -1; }, 10000);
        return result;
    }
};

TEST_F(SaveErrFormTest, SaveModeWithALastFileOffersAppend)
{
    TfrmSaveErr dialog;
    dialog.LastFile = QStringLiteral("/data/results/Skoda_Fabia_01-02-2026.err");
    dialog.SetTexts(QStringLiteral("kept"), QStringLiteral("Fabia"), QStringLiteral("TMBJJ7NE8E0123456"),
                    QStringLiteral("1AB 2345"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Save file...");
    EXPECT_EQ(Find<QPushButton>(&dialog, "btnNew")->text(), "&New");
    EXPECT_TRUE(Find<QGroupBox>(&dialog, "gbLastUsed")->isVisible());
    for (const char* name : {"gbLastUsed", "lblFile", "txtFile", "btnAppend"})
        EXPECT_TRUE(Find<QWidget>(&dialog, name)->isEnabled()) << name;
    EXPECT_EQ(Find<QLineEdit>(&dialog, "txtFile")->text(), "Skoda_Fabia_01-02-2026.err");
    EXPECT_TRUE(Find<QLineEdit>(&dialog, "txtFile")->isReadOnly());
    EXPECT_EQ(dialog.Comment(), "kept");
    EXPECT_EQ(Find<QLabel>(&dialog, "lblSPZ")->text(), "Reg. No.:");
    dialog.hide();

    const struct {
        const char* button;
        int result;
    } answers[] = {{"btnNew", SAVEERR_NEW}, {"btnAppend", SAVEERR_APPEND}, {"btnCancel", SAVEERR_CANCEL}};
    for (const auto& a : answers) {
        TfrmSaveErr d;
        d.LastFile = QStringLiteral("/x/last.err");
        EXPECT_EQ(Answer(d, [&] { testsupport::Click(&d, QLatin1String(a.button)); }), a.result) << a.button;
    }
    TfrmSaveErr closed;
    EXPECT_EQ(Answer(closed, [&] { closed.close(); }), SAVEERR_CANCEL);   // the window's close button
}

// The values the dialog is filled with (from the last record or the
// device) come back whole while nobody edits them, each row with another
// field typed in; typing into the VIN stays limited to 17 characters.
TEST_F(SaveErrFormTest, FilledValuesComeBackWholeUntilEdited)
{
    const QString vin18 = QStringLiteral("TMBJJ7NE8E01234567");   // one too many, from an older record
    const QString comment = QString::fromUtf8("Výměna rozvodů, kontrola chyb po opravě - ") + QString(200, 'x');
    for (const char* typed : {"txtComment", "txtVehicle", "txtSPZ"}) {
        SCOPED_TRACE(typed);
        TfrmSaveErr dialog;
        dialog.LastFile = QStringLiteral("/data/results/last.err");
        dialog.SetTexts(comment, QStringLiteral("Octavia Combi 2.0 TDI 4x4"), vin18, QStringLiteral("1AB 2345"));
        dialog.show();
        EXPECT_EQ(Find<QLineEdit>(&dialog, "txtVIN")->text(), vin18);
        Find<QLineEdit>(&dialog, typed)->setText(QStringLiteral("typed"));
        EXPECT_EQ(dialog.VIN(), vin18);
        EXPECT_EQ(dialog.Comment(), QByteArray(typed) == "txtComment" ? QStringLiteral("typed") : comment);
        EXPECT_EQ(dialog.Plate(), QByteArray(typed) == "txtSPZ" ? QStringLiteral("typed") : QStringLiteral("1AB 2345"));
    }
    TfrmSaveErr dialog;
    dialog.SetTexts({}, {}, QStringLiteral("TMB"), {});
    dialog.show();
    auto* vin = Find<QLineEdit>(&dialog, "txtVIN");
    vin->selectAll();
    QTest::keyClicks(vin, vin18);
    EXPECT_EQ(dialog.VIN(), vin18.left(17));
}

TEST_F(SaveErrFormTest, SaveModeWithoutALastFile)
{
    TfrmSaveErr dialog;
    dialog.SetTexts(QStringLiteral("left from before"), QStringLiteral("Fabia"), QString(), QString());
    dialog.show();
    for (const char* name : {"gbLastUsed", "lblFile", "txtFile", "btnAppend"})
        EXPECT_FALSE(Find<QWidget>(&dialog, name)->isEnabled()) << name;
    EXPECT_EQ(Find<QLineEdit>(&dialog, "txtFile")->text(), "No previous file");
    EXPECT_EQ(dialog.Comment(), "");   // nothing to append to: the comment starts empty
    EXPECT_EQ(dialog.Vehicle(), "Fabia");
}

TEST_F(SaveErrFormTest, PrintModeHidesTheLastFile)
{
    TfrmSaveErr dialog;
    dialog.LastFile = QStringLiteral("/x/last.err");
    dialog.PrintMode = true;
    dialog.SetTexts(QStringLiteral("for print"), QStringLiteral("Fabia"), QString(), QString());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Print settings...");
    EXPECT_EQ(Find<QPushButton>(&dialog, "btnNew")->text(), "&Print");
    EXPECT_FALSE(Find<QGroupBox>(&dialog, "gbLastUsed")->isVisible());
    EXPECT_EQ(dialog.Comment(), "for print");
    // The buttons sit right below the comment group.
    const QWidget* group = Find<QWidget>(&dialog, "gbComment");
    const QWidget* button = Find<QWidget>(&dialog, "btnNew");
    EXPECT_EQ(button->geometry().top() - group->geometry().bottom() - 1, 12);
    EXPECT_LE(dialog.height() - button->geometry().bottom(), 12);
}

TEST_F(SaveErrFormTest, Screenshots)
{
    for (const auto& [bit, lang] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        LangSelect(bit);
        TfrmSaveErr save;
        save.LastFile = QStringLiteral("/data/results/Škoda_Octavia II_07-03-2026.err");
        save.SetTexts(QString::fromUtf8("Zákazník Novák, kontrolka motoru"), QStringLiteral("Octavia II 1.9 TDI"),
                      QStringLiteral("TMBJJ7NE8E0123456"), QStringLiteral("1AB 2345"));
        testsupport::SaveScreenshot(&save, QStringLiteral("pivotra_saveerr_save"), QLatin1String(lang));
        // What the picture shows: the fields as given, the last file's name
        // to append to, and New.
        EXPECT_EQ(Find<QLineEdit>(&save, "txtComment")->text(), QString::fromUtf8("Zákazník Novák, kontrolka motoru"));
        EXPECT_EQ(Find<QLineEdit>(&save, "txtVIN")->text(), QStringLiteral("TMBJJ7NE8E0123456"));
        EXPECT_EQ(Find<QLineEdit>(&save, "txtSPZ")->text(), QStringLiteral("1AB 2345"));
        EXPECT_TRUE(Find<QGroupBox>(&save, "gbLastUsed")->isVisible());
        EXPECT_EQ(Find<QLineEdit>(&save, "txtFile")->text(), QString::fromUtf8("Škoda_Octavia II_07-03-2026.err"));
        EXPECT_TRUE(Find<QPushButton>(&save, "btnAppend")->isEnabled());
        TfrmSaveErr none;
        none.SetTexts(QString(), QStringLiteral("Octavia II 1.9 TDI"), QString(), QString());
        testsupport::SaveScreenshot(&none, QStringLiteral("pivotra_saveerr_nolast"), QLatin1String(lang));
        // Without a last file nothing can be appended to.
        EXPECT_FALSE(Find<QPushButton>(&none, "btnAppend")->isEnabled());
        EXPECT_NE(Find<QLineEdit>(&none, "txtFile")->text(), QString());
        TfrmSaveErr print;
        print.PrintMode = true;
        print.SetTexts(QString::fromUtf8("Zákazník Novák"), QStringLiteral("Octavia II 1.9 TDI"),
                       QStringLiteral("TMBJJ7NE8E0123456"), QString());
        testsupport::SaveScreenshot(&print, QStringLiteral("pivotra_saveerr_print"), QLatin1String(lang));
        // Printing: no last file, the first button prints.
        EXPECT_FALSE(Find<QGroupBox>(&print, "gbLastUsed")->isVisible());
        EXPECT_NE(Find<QPushButton>(&print, "btnNew")->text(), Find<QPushButton>(&save, "btnNew")->text());
    }
}

} // namespace
