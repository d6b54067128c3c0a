// Pivella's graph settings dialog and the graph picture offscreen: colours
// in Belvane.ini, the enabling rules, the custom limit check, the colour
// chooser, and the QPainter host; with screenshots in Czech and English.
#include "pivella/Lang.h"
#include "pivella/ParamGraph.h"
#include "pivella/ui/GraphImage.h"
#include "pivella/ui/GraphSetForm.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"

#include <QColorDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pivella;
using testsupport::Find;
using testsupport::ReadFileBytes;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_GraphSet"));

QColor PanelShown(TfrmGraphSet& d, int i)
{
    return Find<QLabel>(&d, QStringLiteral("pnlColorCH%1").arg(i))->palette().color(QPalette::Window);
}

template <class T = QWidget>
T* W(QWidget* d, const char* base, int i)
{
    return Find<T>(d, QLatin1String(base) + QString::number(i));
}

class GraphSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ini = tmp.filePath("Belvane.ini");
        LangSelect(1);
    }
    void TearDown() override { testsupport::CloseBoxes(); }
    void WriteIni(const QByteArray& text)
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir tmp;
    QString ini;
};

TEST_F(GraphSet, TextsAndTheNineDefaultColours)
{
    TfrmGraphSet d;
    d.LoadColors(ini);   // no file: no section
    const uint32_t defaults[] = {255, 32768, 16711680, 65535, 16776960, 16711935, 65280, 8421504, 16777215};
    const QColor shown[] = {Qt::red, QColor(0, 128, 0), Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::green, QColor(128, 128, 128), Qt::white};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(d.PanelColor(i), defaults[i]) << i;
        EXPECT_EQ(PanelShown(d, i), shown[i]) << i;
    }
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Nastavení grafu"));
    EXPECT_EQ(Find<QGroupBox>(&d, "gbChannels")->title(), QString::fromUtf8("Kanály"));
    EXPECT_EQ(Find<QGroupBox>(&d, "gbCH8")->title(), QString::fromUtf8("Kanál 9"));
    EXPECT_EQ(W<QRadioButton>(&d, "rbCustomCH", 0)->text(), QString::fromUtf8("Vlastní"));
    EXPECT_EQ(W<QLineEdit>(&d, "txtLowCH", 0)->text(), "0.0");
    EXPECT_EQ(W<QLineEdit>(&d, "txtHighCH", 0)->text(), "1.0");
    EXPECT_EQ(W<QLabel>(&d, "pnlColorCH", 3)->toolTip(), GetLangText(86));

    // Another program's value with alpha on top: the low 24 bits, red lowest.
    WriteIni("[GraphColor]\r\nCH1=-8363193\r\n");
    d.LoadColors(ini);
    EXPECT_EQ(d.PanelColor(0), 0xFF806347u);
    EXPECT_EQ(PanelShown(d, 0), QColor(0x47, 0x63, 0x80));
}

TEST_F(GraphSet, OkWritesTheColoursCancelLeavesTheFileAlone)
{
    const QByteArray before = "[Appearance]\r\nParamFont=16\r\n[GraphColor]\r\nCH2=123\r\n";
    WriteIni(before);
    TfrmGraphSet d;
    d.LoadColors(ini);
    EXPECT_EQ(d.PanelColor(1), 123u);

    // Cancel: the file stays as it was, the changed panel stays changed.
    d.open();
    d.SetPanelColor(0, 0x00AA00);
    ASSERT_TRUE(testsupport::Click(&d, "btnCancel"));
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(ReadFileBytes(ini), before);
    EXPECT_EQ(d.PanelColor(0), 0x00AA00u);

    // OK: CH1..CH9 written, the other keys kept.
    d.open();
    ASSERT_TRUE(testsupport::Click(&d, "btnOK"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    const platform::TIniFile f(ini);
    EXPECT_EQ(f.ReadInteger("GraphColor", "CH1", 0), 0x00AA00);
    EXPECT_EQ(f.ReadInteger("GraphColor", "CH2", 0), 123);
    EXPECT_EQ(f.ReadInteger("GraphColor", "CH9", 0), 16777215);
    EXPECT_EQ(f.ReadInteger("Appearance", "ParamFont", 0), 16);
}

// A save changes no value the user did not touch. The dialog loads only the
// nine colours from the file, and its OK writes the nine as integers (a
// value the reader takes as a number keeps that number, in the integer's
// plain form; one it cannot read falls back to the channel's default): for
// each channel in turn an unusual value is stored, the user changes the
// colour of another channel and presses OK, and the channel reads as it did.
// The rest of the file (other keys of the section, Pivotra's signed colours,
// other sections, lines it does not understand) stays byte for byte.
TEST_F(GraphSet, OkWritesEveryColourTheUserDidNotTouchAsItWasReadAndLeavesTheRestOfTheFile)
{
    struct Case {
        const char* stored;
        int reads;   // what the dialog and every reader take it for
    };
    const Case cases[] = {
        {"0x0000FF", 255},                                        // hexadecimal
        {"  8421504  ", 8421504},                                 // blanks around it
        {"-16776961", -16776961},                                 // an ARGB colour of Pivotra's, signed
        {"000000000000000000000000000000000000000000065280", 65280},   // longer than any field
        {"2147483647", 2147483647},                               // the largest integer
    };
    const QByteArray others = "; hand-written\r\n[Appearance]\r\nParamFont=16\r\n[Zarvo]\r\nip=zarvo-dilna.local\r\n";
    for (int k = 0; k < 9; ++k) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(k + 1) + " = " + c.stored);
            const QByteArray section = "[GraphColor]\r\nCH" + QByteArray::number(k + 1) + "=" + c.stored +
                                       "\r\nCH10=123\r\nNote=keep me\r\n";
            WriteIni(others + section);
            TfrmGraphSet d;
            d.LoadColors(ini);
            EXPECT_EQ(int(d.PanelColor(k)), c.reads);
            d.open();
            d.SetPanelColor((k + 1) % 9, 0x00123456);
            ASSERT_TRUE(testsupport::Click(&d, "btnOK"));
            const platform::TIniFile f(ini);
            EXPECT_EQ(f.ReadInteger("GraphColor", "CH" + QString::number(k + 1), 0), c.reads);
            EXPECT_EQ(f.ReadInteger("GraphColor", "CH" + QString::number((k + 1) % 9 + 1), 0), 0x00123456);
            EXPECT_EQ(f.ReadString("GraphColor", "CH10"), "123");
            EXPECT_EQ(f.ReadString("GraphColor", "Note"), "keep me");
            EXPECT_TRUE(ReadFileBytes(ini).startsWith(others)) << "the rest of the file as it was";
        }
    }
}

TEST_F(GraphSet, EnablingRulesOfTheRangeControls)
{
    TfrmGraphSet d;
    d.LoadColors(ini);
    // Channel 0: a row in predefined mode; 1: a row in custom mode;
    // 2: no row, custom ticked; 3: no row, automatic.
    d.SetChannelHasRow(0, true);
    d.SetRangeMode(0, 1);
    d.SetChannelHasRow(1, true);
    d.SetRangeMode(1, 2);
    d.SetChannelHasRow(2, false);
    d.SetRangeMode(2, 2);
    d.SetChannelHasRow(3, false);
    d.SetRangeMode(3, 0);
    d.open();
    struct Expect {
        int ch;
        bool predef, autoB, custom, edits;
    };
    for (const Expect e : {Expect{0, true, true, true, false}, Expect{1, false, true, true, true},
                           Expect{2, false, false, false, true}, Expect{3, false, false, false, false}}) {
        EXPECT_EQ(W(&d, "rbPredefCH", e.ch)->isEnabled(), e.predef) << e.ch;
        EXPECT_EQ(W(&d, "rbAutoCH", e.ch)->isEnabled(), e.autoB) << e.ch;
        EXPECT_EQ(W(&d, "rbCustomCH", e.ch)->isEnabled(), e.custom) << e.ch;
        EXPECT_EQ(W(&d, "txtLowCH", e.ch)->isEnabled(), e.edits) << e.ch;
        EXPECT_EQ(W(&d, "txtHighCH", e.ch)->isEnabled(), e.edits) << e.ch;
        EXPECT_EQ(W(&d, "lblDashCH", e.ch)->isEnabled(), e.edits) << e.ch;
    }
    // Ticking custom on channel 0 enables its edits; automatic disables them.
    W<QRadioButton>(&d, "rbCustomCH", 0)->click();
    EXPECT_TRUE(W(&d, "txtLowCH", 0)->isEnabled());
    EXPECT_EQ(d.RangeChoice(0), TGraphRange::Custom);
    W<QRadioButton>(&d, "rbAutoCH", 0)->click();
    EXPECT_FALSE(W(&d, "txtHighCH", 0)->isEnabled());
    EXPECT_EQ(d.RangeChoice(0), TGraphRange::Auto);
    ASSERT_TRUE(testsupport::Click(&d, "btnCancel"));
}

TEST_F(GraphSet, ACustomLimitThatIsNoIntegerKeepsTheDialogOpen)
{
    WriteIni("[GraphColor]\r\nCH1=1\r\n");
    const QByteArray before = ReadFileBytes(ini);
    TfrmGraphSet d;
    d.LoadColors(ini);
    for (int i = 0; i < 4; ++i) {
        d.SetChannelHasRow(i, true);
        d.SetRangeMode(i, 2);
        d.SetLimits(i, -10, 10 + i);
    }
    W<QLineEdit>(&d, "txtHighCH", 2)->setText("1.5");
    // A channel without a row is not checked.
    d.SetChannelHasRow(5, false);
    d.SetRangeMode(5, 2);
    W<QLineEdit>(&d, "txtLowCH", 5)->setText("x");
    d.open();
    d.SetPanelColor(0, 0x777777);
    ASSERT_TRUE(testsupport::Click(&d, "btnOK"));
    QMessageBox* box = testsupport::WaitForBox("boxGraphLimit");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromUtf8("Kanál 3")));
    EXPECT_TRUE(box->text().contains("1.5"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(ReadFileBytes(ini), before);
    testsupport::CloseBoxes();

    // Mended, OK goes through and reads back whole numbers, blanks allowed.
    W<QLineEdit>(&d, "txtHighCH", 2)->setText(" 15 ");
    ASSERT_TRUE(testsupport::Click(&d, "btnOK"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.CustomLow(2), -10);
    EXPECT_EQ(d.CustomHigh(2), 15);
    EXPECT_EQ(platform::TIniFile(ini).ReadInteger("GraphColor", "CH1", 0), 0x777777);
}

TEST_F(GraphSet, ThePanelOpensTheColourChooser)
{
    TfrmGraphSet d;
    d.LoadColors(ini);
    d.open();
    d.pnlColorCHxClick(4);
    QColorDialog* c = d.ColorDialog();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return c->isVisible(); }, 10000));
    EXPECT_EQ(c->objectName(), "dlgColor");
    EXPECT_EQ(c->currentColor(), QColor(0, 0xFF, 0xFF));   // CH5 16776960 = aqua
    c->setCurrentColor(QColor(0x12, 0x34, 0x56));
    c->accept();
    EXPECT_EQ(d.PanelColor(4), 0x563412u);
    // Cancelled: nothing changes.
    d.pnlColorCHxClick(4);
    c->setCurrentColor(QColor(1, 2, 3));
    c->reject();
    EXPECT_EQ(d.PanelColor(4), 0x563412u);
    ASSERT_TRUE(testsupport::Click(&d, "btnCancel"));
}

TEST_F(GraphSet, Screenshots)
{
    for (int lang : {1, 2}) {
        LangSelect(lang);
        TfrmGraphSet d;
        d.LoadColors(ini);
        for (int i = 0; i < 9; ++i) {
            d.SetChannelHasRow(i, i < 6);
            d.SetRangeMode(i, i % 3);
            d.SetLimits(i, -i * 10, 100 + i * 1000);
        }
        d.open();
        testsupport::SaveScreenshot(&d, "pivella_GraphSet", lang == 1 ? "cs" : "en");
        // Nothing is cut: every radio button shows its whole text.
        for (int i = 0; i < 9; ++i) {
            for (const char* base : {"rbPredefCH", "rbAutoCH", "rbCustomCH"}) {
                auto* r = W<QRadioButton>(&d, base, i);
                EXPECT_GE(r->width(), r->sizeHint().width()) << base << i;
            }
        }
        d.reject();
    }
}

// A graph of three channels with a cursor, painted through the QPainter host.
TEST_F(GraphSet, ThePictureOfSeveralChannelsWithTheCursor)
{
    for (int lang : {1, 2}) {
        LangSelect(lang);
        TParamGraph data;
        data.Start(3, 0);
        TGraphRow a, b, c;
        a.valueKind = 2;
        b.valueKind = 2;
        c.valueKind = 0;
        for (int t = 0; t <= 100; ++t) {
            a.sample = float(50 + 40 * std::sin(t / 8.0));
            b.sample = float(t * 30);
            c.valueText = (t / 20) % 2 ? "ON" : "OFF";
            data.AddSamples(uint32_t(t) * 100, {&a, &b, &c});
        }
        TGraphPainter p;
        p.SetWidth(800);
        p.SetHeight(300);
        p.SetSampleCount(100);
        p.SetOffset(0);
        p.SetReady(1);
        graph_chanel_t ch;
        ch.shown = 1;
        ch.style = 1;
        ch.min = 0;
        ch.max = 100;
        ch.color = 255;
        SetGraphLabel(ch, "%");
        p.SetChannel(0, ch);
        ch.max = 3000;
        ch.color = 65280;
        SetGraphLabel(ch, "rpm");
        p.SetChannel(1, ch);
        ch.style = 0;
        ch.max = 1;
        ch.color = 65535;
        SetGraphLabel(ch, "");
        p.SetChannel(2, ch);
        TGraphCanvas canvas;
        canvas.SetSize(800, 300);
        canvas.SetSource(&data);
        p.SetCursor(106 + 345, 1);
        canvas.Paint(p);
        const QImage& img = canvas.Image();
        EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));
        // The frame in white, the traces in their colours somewhere.
        EXPECT_EQ(img.pixelColor(106 + 200, 5), QColor(Qt::white));
        bool red = false, lime = false;
        for (int y = 5; y < 280; ++y)
            for (int x = 110; x < 680; ++x) {
                red |= img.pixelColor(x, y) == QColor(Qt::red);
                lime |= img.pixelColor(x, y) == QColor(Qt::green);
            }
        EXPECT_TRUE(red);
        EXPECT_TRUE(lime);
        QLabel view;
        view.setObjectName("imgGraph");
        view.setPixmap(QPixmap::fromImage(img));
        view.setFixedSize(img.size());
        testsupport::SaveScreenshot(&view, "pivella_GraphPicture", lang == 1 ? "cs" : "en");

        // Not ready: the no-data text in the middle.
        p.SetReady(0);
        canvas.Paint(p);
        bool white = false;
        for (int x = 350; x < 450; ++x)
            white |= canvas.Image().pixelColor(x, 150) == QColor(Qt::white) ||
                     canvas.Image().pixelColor(x, 148) == QColor(Qt::white);
        EXPECT_TRUE(white);
    }
}

} // namespace
