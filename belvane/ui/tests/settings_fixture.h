#pragma once
// Belvane's settings dialog on a suite folder (holding Belvane.ini) and a
// bar folder of its own, in an isolated home with its Documents folder.
// A test file derives its own fixture: the language it starts in, the
// dialog's options, the controls it reads.
#include "belvane/Lang.h"
#include "belvane/ui/SettingsForm.h"
#include "common/Common_utils.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace belvane_test {

class SettingsDialogTest : public ::testing::Test {
protected:
    // `language`: the language the test starts in; every test ends in the first.
    explicit SettingsDialogTest(int language = 1) : m_language(language) {}

    void SetUp() override
    {
        ASSERT_TRUE(suite.isValid() && bar.isValid());
        QDir().mkpath(home.path() + "/Documents");
        velstra::SetSuiteDir(suite.path());
        belvane::LangSelect(m_language);
    }

    void TearDown() override
    {
        CloseWindows();
        dialog.reset();
        belvane::LangSelect(1);
    }

    // Closes what the dialog left open; a test with more kinds of window adds them.
    virtual void CloseWindows() { testsupport::CloseBoxes(); }

    // Makes the dialog on the bar folder with those options, lets `prepare`
    // set its hooks, shows it and waits until it is on the screen.
    belvane::TfrmSettings& OpenDialog(belvane::TSettingsOptions o,
                                      const std::function<void(belvane::TfrmSettings&)>& prepare = {})
    {
        o.barDir = bar.path();
        dialog = std::make_unique<belvane::TfrmSettings>(o);
        if (prepare)
            prepare(*dialog);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    QString IniFile() const { return suite.filePath("Belvane.ini"); }
    QString Ini(const char* section, const char* key) const
    {
        return platform::TIniFile(IniFile()).ReadString(section, key, "<none>");
    }

    // The dialog's named control; a missing one fails the test.
    template <class T = QWidget>
    T* W(const char* name)
    {
        T* w = testsupport::Find<T>(dialog.get(), QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    testsupport::IsolatedHome home;
    QTemporaryDir suite;
    QTemporaryDir bar;
    std::unique_ptr<belvane::TfrmSettings> dialog;

private:
    int m_language;
};

} // namespace belvane_test
