// Qt's own texts follow the language the program shows: the standard
// buttons of a box, the file and colour dialogs and Qt's error texts come
// from the system's catalogue of that language, English needs none, and a
// second change of language replaces the first.
#include "common/LangTable.h"
#include "testsupport/testsupport_ui.h"
#include <QAbstractButton>
#include <QBuffer>
#include <QColorDialog>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using testsupport::PumpUntil;

namespace {

// Switches Qt's own texts between languages through velstra::UseQtTranslations and checks what
// fresh Qt widgets show afterwards. Shown takes one snapshot per language: the four standard
// buttons of a message box, the error text of a failed image write, and the sorted label and
// button texts of Qt's own file and colour dialogs. The tests compare these snapshots across
// language bits, follow a box that stays open while the language changes, make a change from
// another thread, and save screenshots per language. The fixture sets bit 2 again after each test,
// so every test starts from English.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_common_ui_QtTranslations"));

// One language's snapshot; the two lists hold every non-empty label and button text of each
// dialog, compared as whole lists.
struct QtTexts {
    QString yes, no, cancel, ok;
    QString imageError;   // a picture written in a format Qt does not know
    QStringList fileDialog, colourDialog;
};

// Sorting makes two snapshots equal whenever they hold the same texts, whatever order findChildren
// returns the children in.
QStringList LabelTexts(QWidget* w)
{
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty())
            texts << b->text();
    texts.sort();
    return texts;
}

// Every widget is built anew on each call, so a snapshot shows the texts of the language set just
// before the call.
QtTexts Shown()
{
    QtTexts t;
    QMessageBox box(QMessageBox::Question, QStringLiteral("c"), QStringLiteral("t"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    t.yes = box.button(QMessageBox::Yes)->text();
    t.no = box.button(QMessageBox::No)->text();
    t.cancel = box.button(QMessageBox::Cancel)->text();
    t.ok = box.button(QMessageBox::Ok)->text();
    QBuffer sink;
    // The buffer is opened, so the write fails on the unknown format and errorString carries Qt's
    // own, translatable format error.
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "no-such-format");
    writer.write(QImage(2, 2, QImage::Format_RGB32));
    t.imageError = writer.errorString();
    QFileDialog files;
    // Without the native dialog the file dialog is made of Qt widgets, whose labels LabelTexts can
    // read; the colour dialog below is set the same way.
    files.setOption(QFileDialog::DontUseNativeDialog);
    t.fileDialog = LabelTexts(&files);
    QColorDialog colours;
    colours.setOption(QColorDialog::DontUseNativeDialog);
    t.colourDialog = LabelTexts(&colours);
    return t;
}

class QtTranslations : public ::testing::Test {
protected:
    // Bit 2 is the English the tests compare against, so a failed check cannot leave Czech or
    // another language to the next test.
    void TearDown() override { velstra::UseQtTranslations(2); }
};

} // namespace

TEST_F(QtTranslations, EachLanguageShowsQtsOwnTextsInThatLanguage)
{
    velstra::UseQtTranslations(2);
    const QtTexts english = Shown();
    EXPECT_EQ(english.yes, QStringLiteral("&Yes"));
    EXPECT_EQ(english.imageError, QStringLiteral("Unsupported image format"));

    velstra::UseQtTranslations(1);
    const QtTexts czech = Shown();
    EXPECT_EQ(czech.yes, QStringLiteral("&Ano"));
    EXPECT_EQ(czech.no, QStringLiteral("&Ne"));
    EXPECT_EQ(czech.cancel, QString::fromUtf8("Zrušit"));
    EXPECT_EQ(czech.ok, QStringLiteral("OK"));
    EXPECT_EQ(czech.imageError, QString::fromUtf8("Nepodporovaný formát obrázku"));
    EXPECT_NE(czech.fileDialog, english.fileDialog);
    EXPECT_NE(czech.colourDialog, english.colourDialog);

    // Every language the programs offer has its catalogue; a bit that is no
    // language, and English, show Qt's English.
    for (int bit : {4, 8, 16, 32, 64, 128}) {
        SCOPED_TRACE(velstra::QtLanguageCode(bit).toStdString());
        velstra::UseQtTranslations(bit);
        const QtTexts t = Shown();
        EXPECT_NE(t.cancel, english.cancel);
        EXPECT_NE(t.imageError, english.imageError);
    }
    // 0, 3 and 256 are expected to fall back to English just as 2 does.
    for (int bit : {2, 0, 3, 256}) {
        velstra::UseQtTranslations(bit);
        EXPECT_EQ(Shown().yes, english.yes) << bit;
    }
}

TEST_F(QtTranslations, AWindowShownWhileTheLanguageChangesFollowsIt)
{
    velstra::UseQtTranslations(2);
    QMessageBox box(QMessageBox::Question, QStringLiteral("c"), QStringLiteral("t"), QMessageBox::Yes);
    box.show();
    velstra::UseQtTranslations(1);
    // The open box changes its button text only once events are processed, so the loop is pumped
    // until the Czech text appears.
    EXPECT_TRUE(PumpUntil([&] { return box.button(QMessageBox::Yes)->text() == QStringLiteral("&Ano"); }));
    velstra::UseQtTranslations(2);
    EXPECT_TRUE(PumpUntil([&] { return box.button(QMessageBox::Yes)->text() == QStringLiteral("&Yes"); }));
}

TEST_F(QtTranslations, AChangeFromAnotherThreadIsMadeOnTheApplicationsThread)
{
    velstra::UseQtTranslations(2);
    // The worker only asks for the change; the check then pumps the application's event loop until
    // fresh widgets show Czech.
    std::unique_ptr<QThread> worker(QThread::create([] { velstra::UseQtTranslations(1); }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(PumpUntil([] { return Shown().yes == QStringLiteral("&Ano"); }));
}

TEST_F(QtTranslations, Screenshots)
{
    QTemporaryDir folder;   // the dialog opens in an empty folder of its own
    for (const auto& [bit, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        velstra::UseQtTranslations(bit);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Velstra"), QStringLiteral("Soubor existuje / File exists"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Each screenshot is named by the widget and the language code from the pair, so the Czech
        // and English pictures sit side by side.
        testsupport::SaveScreenshot(&box, QStringLiteral("qt_box"), QLatin1String(language));
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        files.setDirectory(folder.path());
        testsupport::SaveScreenshot(&files, QStringLiteral("qt_save_dialog"), QLatin1String(language));
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        testsupport::SaveScreenshot(&colours, QStringLiteral("qt_colour_dialog"), QLatin1String(language));
    }
}
