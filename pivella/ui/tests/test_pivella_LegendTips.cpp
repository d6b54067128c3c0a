// The graph legend's tool tips carry the parameter names from the device's
// dictionary: whatever a name holds, the tip shows it as the label does,
// never as markup (no pictures or files loaded through it).
#include "pivella/Lang.h"
#include "pivella/ui/GraphSetForm.h"
#include "pivella/ui/GraphTab.h"
#include "testsupport/testsupport_ui.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace pivella;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_LegendTips"));

// What a tool tip shows: Qt takes a tip that looks like markup as rich text.
QString ShownTip(const QString& tip)
{
    QTextDocument doc;
    if (Qt::mightBeRichText(tip))
        doc.setHtml(tip);
    else
        doc.setPlainText(tip);
    return doc.toPlainText();
}

TEST(GraphLegendTips, NamesShowAsTheyAreWhateverTheyHold)
{
    LangSelect(1);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QWidget page;
    page.resize(900, 520);
    TfrmGraphSet dialog(&page);
    auto* tab = new TGraphTab(&page, &dialog);
    tab->SettingsFile = tmp.filePath("Belvane.ini");
    const QStringList names = {QStringLiteral("<b>Tlak</b> oleje"),
                               QStringLiteral("<img src=\"/etc/x.png\">Teplota"),
                               QStringLiteral("Otáčky motoru"),
                               QStringLiteral("A & B <br> C")};
    std::vector<TGraphRow> rows;
    for (const QString& n : names) {
        TGraphRow r;
        r.name = n;
        r.visible = true;
        r.valueKind = 2;
        r.maximum = 100;
        rows.push_back(r);
    }
    tab->Rows = [&rows] { return rows; };
    tab->Now = [] { return uint32_t(1000); };
    page.show();
    tab->atsGraphShow();
    for (int i = 0; i < int(names.size()); ++i) {
        auto* legend = Find<QLabel>(&page, QStringLiteral("lblLegend%1").arg(i));
        EXPECT_EQ(legend->text(), names[i]);
        EXPECT_EQ(ShownTip(legend->toolTip()), names[i]) << legend->toolTip().toStdString();
    }
    // A channel without a row keeps its plain dash.
    EXPECT_EQ(ShownTip(Find<QLabel>(&page, "lblLegend8")->toolTip()), QStringLiteral("---"));
}

} // namespace
