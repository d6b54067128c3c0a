// The box of the module-update readers, offscreen: shown from the core's
// sink on the window thread and from a worker thread.
#include "belvane/CABLib.h"
#include "belvane/Lang.h"
#include "belvane/ModuleHeader.h"
#include "belvane/ui/WizardBox.h"
#include "testsupport/testsupport_ui.h"

#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <thread>

using namespace belvane;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_WizardBox"));

// A container header claiming too many records.
QByteArray TooManyRecords()
{
    QByteArray b(256, '\0');
    const uint32_t count = 10001;
    // Writes 10001 (0x2711) low byte first into offsets 232 to 235, giving the bytes 0x11, 0x27,
    // 0x00 and 0x00; the rest of the 256 bytes stay zero.
    for (int i = 0; i < 4; ++i)
        b[232 + i] = char(count >> (8 * i));
    return b;
}

// Finds the box by its object name "WizardBox", so other message boxes are not picked up.
QMessageBox* WaitForBox()
{
    return testsupport::WaitForWindow<QMessageBox>(
        [](QMessageBox* b) { return b->objectName() == QLatin1String("WizardBox"); });
}

// Checks for the title Wizard, the given text shown as plain text, and a single button, btnOK,
// which must be the default. It then clicks OK and waits until no message box is left, so the next
// pass or test does not find a stale box.
void CheckAndClose(QMessageBox* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Wizard"));
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 1);
    auto* ok = Find<QPushButton>(box, "btnOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(testsupport::Click(box, "btnOK"));
    EXPECT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
}

} // namespace

TEST(WizardBox, ContainerRefusalShowsTextInTheCurrentLanguage)
{
    struct Lang {
        int key;
        const char* code;
        const char* text;
    };
    const Lang langs[] = {{2, "en", "Invalid CAB, too many Recs!"},
                          {1, "cs", "Neplatný CAB, příliš mnoho záznamů!"}};
    // The language is selected before the CAB reader is built with the sink, so the refusal text
    // is expected in that language. Each box is closed before the next pass.
    for (const Lang& l : langs) {
        LangSelect(l.key);
        CCABLib cab(DefaultCabTableConstant, WizardBoxSink());
        // Opening the header with too many records returns -1, and the refusal reaches the sink as
        // a box.
        EXPECT_EQ(cab.Open(std::make_unique<TMemoryStream>(TooManyRecords())), -1);
        QMessageBox* box = WaitForBox();
        ASSERT_NE(box, nullptr);
        testsupport::SaveScreenshot(box, QStringLiteral("WizardBox_cab"), QString::fromLatin1(l.code));
        CheckAndClose(box, QString::fromUtf8(l.text));
    }
}

TEST(WizardBox, UnknownModuleKindFromAWorkerThread)
{
    LangSelect(2);
    ModuleHeaderFields f;
    // Kind 4 and number 12 appear in the expected text as v=4 and P0012.
    f.Kind = 4;
    f.Number = 12;
    const QByteArray file = BuildModuleFile(f, false);
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    MessageSink sink = WizardBoxSink(&owner);
    int result = -1;
    // The header is read on a worker thread and joined first. The box is still expected
    // afterwards, parented to the widget given to the sink.
    std::thread worker([&] {
        TMemoryStream s(file);
        tWin_MdescArray out;
        result = ReadModuleHeader(out, &s, QStringLiteral("Moduly\\P0012.bin"), false, sink);
    });
    worker.join();
    EXPECT_EQ(result, 1);
    QMessageBox* box = WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &owner);
    testsupport::SaveScreenshot(box, QStringLiteral("WizardBox_module"), QStringLiteral("en"));
    CheckAndClose(box, QStringLiteral("Unknown module version (P0012),v=4;"));
}

TEST(WizardBox, NothingShownWhenTheOwnerWentAway)
{
    MessageSink sink;
    {
        QWidget owner;
        sink = WizardBoxSink(&owner);
    }
    // The sink is called only after its owner widget was destroyed. Events are then processed, and
    // a short wait must find no message box.
    std::thread worker([&] { sink(QStringLiteral("Wizard"), QStringLiteral("late")); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>({}, 300), nullptr);
}
