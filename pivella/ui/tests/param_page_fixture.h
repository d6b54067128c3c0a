#pragma once
// Pivella's session window offscreen without a session, for the parameter
// page's tests: records handed to the screen routine as the exchange hands
// them, a dictionary of engine texts, the live screen's rows, lookups of the
// page's controls, and screenshots at a workshop screen's size. A test file
// derives its own fixture (the window's size, its own texts, a hook for the
// window's settings before it shows).
#include "common/Common_utils.h"
#include "pivella/Lang.h"
#include "pivella/tests/param_records.h"
#include "pivella/ui/tests/settle.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"
#include "testsupport/testsupport_ui.h"

#include <QByteArray>
#include <QFile>
#include <QPushButton>
#include <QSize>
#include <QTabWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace pivella::test {

class ParamPageTest : public ::testing::Test {
protected:
    using TRecordBuilder = pivella::testing::TRecordBuilder;

    void SetUp() override { LangSelect(1); }
    void TearDown() override
    {
        testsupport::CloseBoxes();
        Drop();
    }

    // The window goes without its close (no session to end): the print copy
    // a print made in TMPDIR, which its close removes, goes with it.
    void Drop()
    {
        if (form && !form->TempPrintFile.isEmpty())
            QFile::remove(form->TempPrintFile);
        form.reset();
    }

    // The window at `windowSize`, shown, its page reading `texts`. The
    // worker waits out the test before it would start a session; `setupHook`
    // adds a test's own settings before the window shows.
    void Open()
    {
        form = std::make_unique<TForm2>();
        form->Setup.startDelayMs = 600000;
        // Belvane.ini (the text size read at the start, written at the end)
        // in the test's own suite folder, never beside the file system's root.
        form->Setup.suiteDir = velstra::GetSuiteDir();
        if (setupHook)
            setupHook(*form);
        form->SetTitleText(QStringLiteral("Motor 1.9 TDI - Parametry"));
        form->show();
        form->resize(windowSize);
        form->ParamPage().screen.Lookup = [this](uint32_t id) { return Text(id); };
        form->Data().screenCount = 5;
    }

    // A new window in that language ("cs" or "en"), for screenshots.
    void OpenIn(const char* lang)
    {
        LangSelect(QLatin1String(lang) == QLatin1String("cs") ? 1 : 2);
        Drop();
        Open();
    }

    // The dictionary's text of that id, as the device's dictionary answers
    // an id it does not hold otherwise.
    QString Text(uint32_t id) const
    {
        const auto it = texts.find(id);
        return it != texts.end() ? it->second : QStringLiteral("_NODICT_ (%1)").arg(id, 8, 16, QLatin1Char('0'));
    }

    // Hands the record to the window as the exchange does, and takes back
    // what the window wrote into it.
    void Dispatch(TRecordBuilder& b)
    {
        std::copy(b.rec.begin(), b.rec.end(), form->Data().screenRecord.begin());
        form->Data().screenLength = uint32_t(kScreenHeaderSize + kScreenItemSize * size_t(b.count));
        form->DispatchScreen();
        std::copy(form->Data().screenRecord.begin(), form->Data().screenRecord.end(), b.rec.begin());
        b.SetNewScreen(false);
    }

    // A live engine screen: rows 0 rpm, 1 coolant, 2 battery, 3 brake switch
    // (a text of the dictionary, a state), 4 long text (three items), 5 speed,
    // 6 boost.
    static TRecordBuilder EngineScreen(uint32_t status = 0)
    {
        TRecordBuilder b(kScreenParameters, true, status);
        b.Add(kItemValid | kItemNewValue, 1, 1, 501, "850");
        b.Add(kItemValid | kItemNewValue, 2, 2, 502, "87.5");
        b.Add(kItemValid | kItemNewValue, 3, 3, 503, "13.91");
        b.Add(kItemValid | kItemNewValue, 4, 4, 504, "0", 601);
        b.Add(kItemValid | kItemNewValue | kItemLongText, 5, 5, 0, "038906019LD");
        b.Add(kItemValid | kItemNewValue, 5, 0, 0, "1.9l R4 EDC");
        b.Add(kItemValid | kItemNewValue, 5, 0, 0, "G000SG 0002");
        b.Add(kItemValid | kItemNewValue, 6, 6, 506, "0");
        b.Add(kItemValid | kItemNewValue, 7, 7, 507, "101");
        return b;
    }
    // `n` more speed rows, numbered from 100, valued 0, 1, ...
    static void AddSpeeds(TRecordBuilder& b, int n)
    {
        for (int i = 0; i < n; ++i)
            b.Add(kItemValid | kItemNewValue, 100 + i, 6, 506, std::to_string(i));
    }
    // Every item's value marked new, as the device marks a pass of new values.
    static void MarkAllNew(TRecordBuilder& b)
    {
        for (int i = 0; i < b.count; ++i)
            b.SetFlags(i, b.Flags(i) | kItemNewValue);
    }

    TParamPage& Page() { return form->ParamPage(); }
    TFr_Ovira_Param1* Row(int r)
    {
        return testsupport::Find<TFr_Ovira_Param1>(form.get(), QStringLiteral("AParam_%1").arg(r));
    }
    QPushButton* Button(const char* name) { return testsupport::Find<QPushButton>(form.get(), QLatin1String(name)); }
    QTabWidget* Tabs() { return testsupport::Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl4")); }
    bool TabShown(QWidget* page) { return Tabs()->isTabVisible(Tabs()->indexOf(page)); }
    bool TabShown(const char* page) { return TabShown(testsupport::Find<QWidget>(form.get(), QLatin1String(page))); }

    // The window as large as the screen lets it be, checked as a user sees
    // it (the check lays the window out first), and written.
    void Shot(const char* name, const char* lang)
    {
        testsupport::FillScreen(form.get());
        Settle();
        testsupport::SaveScreenshot(form.get(), QLatin1String(name), QLatin1String(lang));
    }

    testsupport::IsolatedHome home;
    std::unique_ptr<TForm2> form;
    std::function<void(TForm2&)> setupHook;
    QSize windowSize{1000, 720};
    // Dictionary texts: names, units with their attributes, value texts.
    std::map<uint32_t, QString> texts{
        {1, QStringLiteral("Otáčky motoru")},
        {2, QStringLiteral("Teplota chladicí kapaliny")},
        {3, QStringLiteral("Napětí akumulátoru")},
        {4, QStringLiteral("Stav spínače brzdy")},
        {5, QStringLiteral("Identifikace jednotky")},
        {6, QStringLiteral("Rychlost vozidla")},
        {7, QStringLiteral("Plnicí tlak")},
        {8, QStringLiteral("Teplota nasávaného vzduchu")},
        {501, QStringLiteral("ot/min~MIN=0~MAX=7000")},
        {502, QStringLiteral("°C")},
        {503, QStringLiteral("V~MIN=10~MAX=16")},
        {504, QStringLiteral("~STATES=1")},
        {505, QStringLiteral("ms")},
        {506, QStringLiteral("km/h")},
        {507, QStringLiteral("kPa~MAX=250")},
        {508, QStringLiteral("°C~MIN=-40~MAX=140")},
        {601, QStringLiteral("sepnuto")},
        {602, QStringLiteral("rozepnuto")},
    };
};

} // namespace pivella::test
