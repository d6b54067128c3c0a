// The graph's drawing host and widget, the graph settings dialog with its
// stored colours, the about box and the device content dialog.
#include "device/ZV_Menu.h"
#include "device/menu_record.h"
#include "pivotra/GraphPainter.h"
#include "pivotra/Lang.h"
#include "pivotra/LiveGraph.h"
#include "pivotra/ui/AboutForm.h"
#include "pivotra/ui/GraphImage.h"
#include "pivotra/ui/GraphSetForm.h"
#include "testsupport/testsupport_ui.h"
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_GraphDialogs"));

// Returns an empty array when the file cannot be opened, so a missing ini compares as empty rather
// than failing here.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so each call replaces the whole file; the ASSERT only returns from this helper, so a
// failed open is reported while the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A device menu with a device record and content modules.
std::unique_ptr<velstra::CZV_Menu> MenuWithModules(const QString& device, std::vector<velstra::menu_module_t> modules)
{
    // Builds the image record by record: the device record, then one record per module in the
    // given order, then the end record, each c_MenuRecordSize bytes long.
    QByteArray img;
    uint8_t buf[velstra::c_MenuRecordSize];
    velstra::EncodeMenuRecord(velstra::menu_device_t{device}, false, buf);
    img.append(reinterpret_cast<const char*>(buf), sizeof buf);
    for (const auto& m : modules) {
        velstra::EncodeMenuRecord(m, false, buf);
        img.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    velstra::EncodeMenuEndRecord(buf);
    img.append(reinterpret_cast<const char*>(buf), sizeof buf);
    auto menu = std::make_unique<velstra::CZV_Menu>();
    // The parse result is checked with EXPECT, so a mismatch is reported but the menu is still
    // returned to the caller.
    EXPECT_EQ(menu->ParseFile(reinterpret_cast<const uint8_t*>(img.constData()), int(img.size()), false), 128);
    return menu;
}

// Each test gets a fresh temporary directory; ini names a file in it that does not exist until a
// test or the dialog writes it.
class GraphDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // English to start with; TearDown restores it because several tests switch to language 1.
        LangSelect(2);
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("Belvane.ini"));
    }
    void TearDown() override { LangSelect(2); }
    QTemporaryDir dir;
    QString ini;
};

} // namespace

// ---------------------------------------------------------------- colours

TEST_F(GraphDialogsTest, ColoursReadDefaultsAndOpaqueValues)
{
    EXPECT_EQ(ReadGraphColors(ini), kDefaultGraphColors);  // no file
    WriteAll(ini, "[Other]\r\nCH1=5\r\n");
    EXPECT_EQ(ReadGraphColors(ini), kDefaultGraphColors);  // no section
    // Worked values: decimal 8421504 is 0x808080 and reads as 0xFF808080; 0x00FF00 under a
    // lowercase key still reads and is made opaque; -16776961 as a signed 32-bit value is
    // 0xFF0000FF.
    WriteAll(ini, "[GraphColor]\r\nCH1=8421504\r\nCH2=blue\r\nch3=0x00FF00\r\nCH4=-16776961\r\n");
    const auto c = ReadGraphColors(ini);
    EXPECT_EQ(c[0], 0xFF808080u);
    EXPECT_EQ(c[1], kDefaultGraphColors[1]);  // unreadable: default
    EXPECT_EQ(c[2], 0xFF00FF00u);
    EXPECT_EQ(c[3], 0xFF0000FFu);
    // Channels 5 to 8 are absent from the file, so they keep the defaults.
    for (size_t i = 4; i < 8; ++i)
        EXPECT_EQ(c[i], kDefaultGraphColors[i]);
}

// The graph is drawn on black: every default trace colour stands out from
// it (a contrast of at least 2.5 to 1); colours the user stored stay as stored.
TEST_F(GraphDialogsTest, DefaultColoursStandOutOnTheGraphsBlack)
{
    // Relative luminance with the sRGB linearisation; the alpha byte is ignored.
    auto luminance = [](uint32_t argb) {
        auto channel = [](uint32_t c) {
            const double v = c / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel((argb >> 16) & 0xFF) + 0.7152 * channel((argb >> 8) & 0xFF) +
               0.0722 * channel(argb & 0xFF);
    };
    for (size_t i = 0; i < kDefaultGraphColors.size(); ++i) {
        EXPECT_EQ(kDefaultGraphColors[i] >> 24, 0xFFu) << i + 1;
        // Black's luminance is 0, so the contrast against it reduces to (L + 0.05) / 0.05, and 2.5
        // needs L of at least 0.075.
        EXPECT_GE((luminance(kDefaultGraphColors[i]) + 0.05) / 0.05, 2.5) << "channel " << i + 1;
    }
    // Black and dark blue, once stored, are the user's.
    WriteAll(ini, "[GraphColor]\r\nCH3=-16777216\r\nCH7=-16777077\r\n");
    // Reading applies no contrast rule: -16777216 comes back as 0xFF000000 and -16777077 as
    // 0xFF00008B.
    const auto c = ReadGraphColors(ini);
    EXPECT_EQ(c[2], 0xFF000000u);
    EXPECT_EQ(c[6], 0xFF00008Bu);
}

TEST_F(GraphDialogsTest, OkWritesSignedDecimalsAndCancelWritesNothing)
{
    // An unrelated section is written first to show that OK keeps it.
    WriteAll(ini, "[Appearance]\r\nParamFont=2\r\n");
    TfrmGraphSet dlg;
    dlg.LoadColors(ini);
    dlg.show();
    // OKFlag stays false until OK is accepted.
    EXPECT_FALSE(dlg.OKFlag);
    ASSERT_TRUE(testsupport::Click(&dlg, "btnOK"));
    EXPECT_TRUE(dlg.OKFlag);
    EXPECT_FALSE(dlg.isVisible());
    const QByteArray text = ReadAll(ini);
    EXPECT_TRUE(text.contains("ParamFont=2"));
    // With no colours stored, OK writes the defaults; -8363193 is the signed form of 0xFF806347.
    EXPECT_TRUE(text.contains("CH1=-8363193\r\n"));
    EXPECT_TRUE(text.contains("CH3=-12799119\r\n"));
    // Every key gets a '-': an opaque colour has its top bit set, so as a signed 32-bit decimal it
    // is negative.
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE(text.contains(QStringLiteral("CH%1=-").arg(n).toLatin1())) << n;
    // Reading back what OK wrote gives the defaults exactly, so writing and reading agree for
    // opaque colours.
    EXPECT_EQ(ReadGraphColors(ini), kDefaultGraphColors);

    // A changed colour and Cancel: the file stays, the array keeps the change
    // until the next load.
    dlg.ColorChooser = [](QColor, std::function<void(QColor)> done) { done(QColor(0x12, 0x34, 0x56)); };
    // OK hid the dialog, so it is shown again before choosing.
    dlg.show();
    dlg.ChooseColor(4);
    EXPECT_EQ(dlg.Colors[4], 0xFF123456u);
    ASSERT_TRUE(testsupport::Click(&dlg, "btnCancel"));
    EXPECT_FALSE(dlg.OKFlag);
    EXPECT_EQ(ReadAll(ini), text);
    dlg.show();
    dlg.close();  // the window's close button: nothing either
    EXPECT_EQ(ReadAll(ini), text);
    // Cancel and the close button leave the chosen colour in Colors.
    EXPECT_EQ(dlg.Colors[4], 0xFF123456u);
    // Only a new LoadColors discards the unsaved change.
    dlg.LoadColors(ini);
    EXPECT_EQ(dlg.Colors[4], kDefaultGraphColors[4]);
}

// OK writes the eight colours as the dialog holds them (opaque, signed
// decimals) and nothing else: every other line, also of Pivella's ninth
// channel, stays as the file holds it.
TEST_F(GraphDialogsTest, OkLeavesEveryOtherKeyAsTheFileHoldsIt)
{
    // These lines must come back byte for byte, spaces around '=' and hex values included, so OK
    // may not rewrite keys it does not write itself, even CH9 inside the colour section.
    const QByteArray others[] = {"IP = zarvo-dilna.local", "CH9 = 0xFFFFFF", "ParamFont=0x10", "name1=" + QByteArray(60, 'n')};
    WriteAll(ini, "[Zarvo]\r\n" + others[0] + "\r\n[GraphColor]\r\nCH1=0x00808080\r\nch2=255\r\n" + others[1] +
                      "\r\n[Appearance]\r\n" + others[2] + "\r\n[Firma]\r\n" + others[3] + "\r\n");
    TfrmGraphSet dlg;
    dlg.LoadColors(ini);
    dlg.ColorChooser = [](QColor, std::function<void(QColor)> done) { done(QColor(0x12, 0x34, 0x56)); };
    dlg.show();
    // Index 2 is channel 3; 0x123456 made opaque is written as -15584170.
    dlg.ChooseColor(2);
    ASSERT_TRUE(testsupport::Click(&dlg, "btnOK"));
    const QByteArray text = ReadAll(ini);
    for (const QByteArray& line : others)
        EXPECT_TRUE(text.contains("\r\n" + line + "\r\n")) << line.constData();
    // CH1 was stored with alpha 0 and is written back opaque: -8355712 is 0xFF808080.
    EXPECT_TRUE(text.contains("\r\nCH1=-8355712\r\n"));
    // The key keeps its lowercase spelling; 255 reads as 0xFF0000FF and is written as -16776961.
    EXPECT_TRUE(text.contains("\r\nch2=-16776961\r\n"));
    EXPECT_TRUE(text.contains("\r\nCH3=-15584170\r\n"));
}

TEST_F(GraphDialogsTest, ChoosingAColourRepaintsTheSwatchesEitherWay)
{
    TfrmGraphSet dlg;
    dlg.LoadColors(ini);
    dlg.show();
    QColor offered;
    QColor answer;
    dlg.ColorChooser = [&](QColor initial, std::function<void(QColor)> done) {
        offered = initial;
        done(answer);
    };
    // Samples a pixel inside the swatch label of channel n, counted from one, whose pixmap shows
    // the channel's colour.
    auto swatch = [&](int n) { return Find<QLabel>(&dlg, QStringLiteral("ImageColorCH%1").arg(n))->pixmap().toImage().pixelColor(3, 3); };
    answer = QColor();  // cancelled
    dlg.ChooseColor(1);
    // The chooser is offered the channel's current colour, here the default at index 1.
    EXPECT_EQ(offered, QColor(0x46, 0x82, 0xB4));
    // A cancelled choice leaves both the stored colour and the swatch as they were.
    EXPECT_EQ(dlg.Colors[1], kDefaultGraphColors[1]);
    EXPECT_EQ(swatch(2), QColor(0x46, 0x82, 0xB4));
    answer = QColor(200, 10, 20);
    // A click on channel 2's swatch starts the same choice as ChooseColor(1).
    QTest::mouseClick(Find<QLabel>(&dlg, "ImageColorCH2"), Qt::LeftButton);
    EXPECT_EQ(dlg.Colors[1], 0xFFC80A14u);
    EXPECT_EQ(swatch(2), QColor(200, 10, 20));
    dlg.ChooseColor(8);  // out of range: nothing
    dlg.close();
}

TEST_F(GraphDialogsTest, OnlyTheCustomRangeEnablesTheLimitEdits)
{
    TfrmGraphSet dlg;
    dlg.show();
    // Each channel's group offers three range choices; only Custom enables that channel's low and
    // high edits and the dash between them.
    auto enabled = [&](const char* name) { return Find<QWidget>(&dlg, QLatin1String(name))->isEnabled(); };
    Find<QRadioButton>(&dlg, "rbAutoCH3")->click();
    EXPECT_FALSE(enabled("txtLowCH3"));
    EXPECT_FALSE(enabled("txtHighCH3"));
    EXPECT_FALSE(enabled("lblDashCH3"));
    Find<QRadioButton>(&dlg, "rbCustomCH3")->click();
    EXPECT_TRUE(enabled("txtLowCH3"));
    EXPECT_TRUE(enabled("txtHighCH3"));
    EXPECT_TRUE(enabled("lblDashCH3"));
    // Channel 3's choice leaves channel 4's edits as they were.
    EXPECT_FALSE(enabled("txtLowCH4"));
    Find<QRadioButton>(&dlg, "rbPredefCH3")->click();
    EXPECT_FALSE(enabled("txtLowCH3"));
    dlg.close();
}

TEST_F(GraphDialogsTest, RangesAreCheckedAsAWholeBeforeOkCloses)
{
    LangSelect(1);   // the complaint speaks the window's language
    TfrmGraphSet dlg;
    dlg.LoadColors(ini);
    dlg.show();
    // Channels 1, 2 and 5 are switched to custom limits.
    for (int n : {1, 2, 5})
        Find<QRadioButton>(&dlg, QStringLiteral("rbCustomCH%1").arg(n))->click();
    // Surrounding spaces and a minus sign are accepted.
    Find<QLineEdit>(&dlg, "txtLowCH1")->setText(" -40 ");
    Find<QLineEdit>(&dlg, "txtHighCH1")->setText("150");
    Find<QLineEdit>(&dlg, "txtLowCH2")->setText("0");
    Find<QLineEdit>(&dlg, "txtHighCH2")->setText("12.5");
    // A disabled group is not the user's to fill.
    Find<QGroupBox>(&dlg, "gbCH5")->setEnabled(false);
    Find<QLineEdit>(&dlg, "txtLowCH5")->setText("x");

    // All custom channels are checked before anything is written; channel 2's 12.5 is rejected and
    // stops the close.
    ASSERT_TRUE(testsupport::Click(&dlg, "btnOK"));
    auto* box = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("'12.5' není platné celé číslo."));
    EXPECT_EQ(box->parentWidget(), &dlg);   // over the dialog it is about
    box->accept();
    // After the complaint the dialog stays open and OKFlag stays false.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.OKFlag);
    // Checking comes before writing, so a rejected OK leaves no file at all.
    EXPECT_FALSE(QFile::exists(ini));

    // Only the disabled channel 5 still holds bad text, so OK now closes and writes.
    Find<QLineEdit>(&dlg, "txtHighCH2")->setText("12");
    ASSERT_TRUE(testsupport::Click(&dlg, "btnOK"));
    EXPECT_TRUE(dlg.OKFlag);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(QFile::exists(ini));

    int v = 0;
    // ReadWholeNumber trims spaces and takes a leading sign, but rejects exponents, decimal
    // commas, empty text and values beyond the int range.
    for (auto [text, ok, value] : std::vector<std::tuple<const char*, bool, int>>{
             {"12", true, 12}, {" -3 ", true, -3}, {"+7", true, 7}, {"1e3", false, 0}, {"", false, 0}, {"2,5", false, 0}, {"99999999999", false, 0}}) {
        EXPECT_EQ(TfrmGraphSet::ReadWholeNumber(QLatin1String(text), &v), ok) << text;
        if (ok)
            EXPECT_EQ(v, value);
    }
}

// ---------------------------------------------------------------- drawing host

TEST_F(GraphDialogsTest, BitmapHostDrawsTheGraphOfTheStore)
{
    QImage image(500, 300, QImage::Format_ARGB32_Premultiplied);
    // The host draws straight into this image; the test keeps the image alive.
    TGraphBitmap host(&image);
    LiveGraph store(1, 100);
    // 101 rows at times 0 to 100, each with the value 50 in channel 0, so the trace is a flat
    // line.
    for (int t = 0; t <= 100; ++t) {
        store.AddRow(t);
        store.SetValue(0, 50);
    }
    host.SetStore(&store);
    TGraphPainter p;
    p.SetWidth(500);
    p.SetHeight(300);
    p.SetStyle({0xFF000000, 0xFFFFFFFF, 0});
    p.SetSampleCount(100);
    p.SetOffset(0);
    // The trace is red, the colour the pixel checks below look for.
    p.SetChannel("", 0, {1, 0, 100, 0xFFFF0000, 1});

    // Not ready: only the background and a no-data text are drawn, found by counting light pixels
    // near the centre.
    p.SetReady(0);
    host.Paint(p);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::black));
    int white = 0;
    for (int x = 200; x < 300; ++x)
        for (int y = 140; y < 160; ++y)
            white += image.pixelColor(x, y).lightness() > 128;
    EXPECT_GT(white, 10) << "the centred no-data text";

    p.SetReady(1);
    host.Paint(p);
    // Value 50 of 0..100: y = (5 + 4 + 266) - 133 = 142, across the plot.
    EXPECT_EQ(image.pixelColor(300, 142).red(), 255);
    EXPECT_EQ(image.pixelColor(300, 142).green(), 0);
    // Above the trace the plot stays background black.
    EXPECT_EQ(image.pixelColor(300, 60), QColor(Qt::black));
    // The frame's left edge in the foreground colour.
    EXPECT_EQ(image.pixelColor(106, 100), QColor(Qt::white));

    // Without a store the graph is empty, and a null bitmap is left alone.
    host.SetStore(nullptr);
    // With no store there are no values, so the red line drawn before is cleared.
    host.Paint(p);
    EXPECT_EQ(image.pixelColor(300, 142), QColor(Qt::black));
    QImage none;
    // A host on a null image must take Paint and drawing calls without touching it.
    TGraphBitmap idle(&none);
    idle.Paint(p);
    idle.GraphDrawLine(0, 0, 5, 5, 1, 1);
}

// ---------------------------------------------------------------- about and content

TEST_F(GraphDialogsTest, AboutBoxShowsVersionAndMakerAndClosesOnAnyClick)
{
    TfrmAbout about;
    about.Setup(QStringLiteral("Morvek"));
    about.show();
    EXPECT_TRUE(Find<QLabel>(&about, "txtVersion")->text().startsWith("Starter v"));
    EXPECT_EQ(Find<QLabel>(&about, "txtMaker")->text(), QStringLiteral("Morvek %1").arg(kReleaseYear));
    EXPECT_EQ(Find<QLabel>(&about, "txtComments")->text(), "Starter Diagnostic software");
    EXPECT_TRUE(Find<QLabel>(&about, "imgLogo")->isVisible());
    // Points near two corners and in the middle each land on clickHandler, and a click there hides
    // the box.
    for (QPoint at : {QPoint(600, 440), QPoint(5, 5), QPoint(320, 200)}) {
        // Shown again each round, since the previous click hid it.
        about.show();
        QWidget* hit = about.childAt(at);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->objectName(), "clickHandler");
        // The point is mapped from the box's coordinates into the hit widget's own.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&about, at));
        EXPECT_FALSE(about.isVisible()) << at.x() << "," << at.y();
    }
}

TEST_F(GraphDialogsTest, DeviceContentListsModulesAndCopiesThemWithCrLf)
{
    TfrmDeviceContent dlg;
    auto texts = [&] {
        QStringList l;
        auto* lb = Find<QListWidget>(&dlg, "lbContent");
        for (int i = 0; i < lb->count(); ++i)
            l << lb->item(i)->text();
        return l;
    };
    // The first field is the kind the checks below refer to; Factory is kind 2.
    const std::vector<velstra::menu_module_t> modules = {{0, 1, "Engine"}, {2, 2, "Factory"}, {1, 3, "ABS"}};
    auto test = MenuWithModules("ZV02-TEST 7", modules);
    dlg.Fill(test.get(), 0xFF87CEEB);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Device Content");
    EXPECT_EQ(Find<QLabel>(&dlg, "lblList")->text(), "Modules loaded in device:");
    // On the test device the kind-2 module is listed in parentheses and in grey, the others in
    // black, in menu order.
    EXPECT_EQ(texts(), (QStringList{"Engine", "(Factory)", "ABS"}));
    auto* lb = Find<QListWidget>(&dlg, "lbContent");
    EXPECT_EQ(lb->item(0)->foreground().color(), QColor(Qt::black));
    EXPECT_EQ(lb->item(1)->foreground().color(), QColor(0x80, 0x80, 0x80));

    ASSERT_TRUE(testsupport::Click(&dlg, "btnCopy"));
    // Every line ends in CR LF, the last one too.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Engine\r\n(Factory)\r\nABS\r\n");

    // Another device (or the test name in other letters): kind 2 stays out.
    for (const char* device : {"ZV02 7", "zv02-test 7"}) {
        // Neither name matches the test device's, the second only by letter case, so the kind-2
        // module is left out.
        auto other = MenuWithModules(QLatin1String(device), modules);
        dlg.Fill(other.get(), 0xFF87CEEB);
        EXPECT_EQ(texts(), (QStringList{"Engine", "ABS"})) << device;
    }

    // No menu, or no modules: the one line in the current language.
    LangSelect(1);
    // A null menu gives the single no-modules line in the language then selected.
    dlg.Fill(nullptr, 0xFF87CEEB);
    EXPECT_EQ(texts(), QStringList{"Žádné moduly"});
    LangSelect(2);
    // A device record with no modules gives the same single line.
    auto bare = MenuWithModules("ZV02-TEST", {});
    dlg.Fill(bare.get(), 0xFF87CEEB);
    EXPECT_EQ(texts(), QStringList{"No modules"});
    // Copy also takes the placeholder line, with the same CR LF ending.
    dlg.btnCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "No modules\r\n");
    ASSERT_TRUE(testsupport::Click(&dlg, "btnOK"));
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(GraphDialogsTest, DialogScreenshots)
{
    auto menu = MenuWithModules("ZV02-TEST 7", {{0, 1, "Engine petrol"}, {0, 2, "Engine diesel"}, {2, 3, "Factory test"}, {1, 4, "ABS / ESP"}});
    for (int lang : {1, 2}) {
        LangSelect(lang);
        const QString code = lang == 1 ? QStringLiteral("cs") : QStringLiteral("en");
        // A fresh dialog for each language, so its texts are built in that language.
        TfrmGraphSet set;
        set.LoadColors(ini);
        Find<QRadioButton>(&set, "rbCustomCH1")->click();
        Find<QLineEdit>(&set, "txtLowCH1")->setText("0");
        Find<QLineEdit>(&set, "txtHighCH1")->setText("7000");
        Find<QRadioButton>(&set, "rbPredefCH2")->click();
        // The last four groups are disabled before the screenshot; the checks after it confirm the
        // state the picture shows.
        for (int n = 5; n <= 8; ++n)
            Find<QGroupBox>(&set, QStringLiteral("gbCH%1").arg(n))->setEnabled(false);
        testsupport::SaveScreenshot(&set, QStringLiteral("pivotra_graph_settings"), code);
        // What the picture shows: channel 1's own limits to type, channel 2's
        // predefined ones not, the last four channels greyed.
        EXPECT_TRUE(Find<QLineEdit>(&set, "txtHighCH1")->isEnabled());
        EXPECT_EQ(Find<QLineEdit>(&set, "txtHighCH1")->text(), QStringLiteral("7000"));
        EXPECT_FALSE(Find<QLineEdit>(&set, "txtHighCH2")->isEnabled());
        EXPECT_FALSE(Find<QGroupBox>(&set, "gbCH8")->isEnabled());
        EXPECT_TRUE(Find<QGroupBox>(&set, "gbCH4")->isEnabled());

        TfrmAbout about;
        about.Setup(QStringLiteral("Morvek"));
        testsupport::SaveScreenshot(&about, QStringLiteral("pivotra_about"), code);
        // The program, its version and maker, and the maker's logo.
        EXPECT_TRUE(Find<QLabel>(&about, "txtVersion")->text().startsWith(QStringLiteral("Starter v")));
        EXPECT_TRUE(Find<QLabel>(&about, "txtMaker")->text().startsWith(QStringLiteral("Morvek ")));
        EXPECT_FALSE(Find<QLabel>(&about, "imgLogo")->pixmap().isNull());

        TfrmDeviceContent content;
        content.Fill(menu.get(), 0xFF87CEEB);
        testsupport::SaveScreenshot(&content, QStringLiteral("pivotra_device_content"), code);
        // The device's modules listed.
        QStringList modules;
        auto* list = Find<QListWidget>(&content, "lbContent");
        for (int i = 0; i < list->count(); ++i)
            modules << list->item(i)->text();
        // The names are searched in the list joined with '|', so their order and the parenthesised
        // kind-2 entry do not matter.
        for (const char* name : {"Engine petrol", "Engine diesel", "ABS / ESP"})
            EXPECT_TRUE(modules.join(QLatin1Char('|')).contains(QLatin1String(name))) << name;
    }
}
