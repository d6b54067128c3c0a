#pragma once
// A Zozer main window with its forms on a suite folder of its own, in an
// isolated home (its own lock folder), with every box and dialog answered
// in-process and recorded.
#include "testsupport/testsupport_ui.h"
#include "tools/devsim/server.h"
#include "zozer/ui/AboutBox.h"
#include "zozer/ui/DebugForm.h"
#include "common/ui/DialogSeam.h"
#include "platform/inifile.h"
#include "zozer/ui/GuiControl.h"
#include "zozer/ui/MainForm.h"
#include "zozer/ui/VisualSet.h"
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include "zozer/ui/Panels.h"
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

namespace zozertest {

using testsupport::PumpUntil;

// What another program does to a name a save has chosen, in the tables of
// the replace question: nothing; a file put there (or a folder made, or the
// name's own folder removed with all in it) the moment the save takes a
// free name; or, while the question is open, a file moved onto the name,
// the agreed file written to, the name freed, or a folder put in the file's
// place.
enum Meanwhile {
    Nothing,
    PutWhenTaken,
    FolderWhenTaken,
    FolderGoneWhenTaken,
    MovedWhileAsked,
    ChangedWhileAsked,
    FreedWhileAsked,
    FolderWhileAsked
};

// Does to `file` what `meanwhile` says happens while the question is open
// (the other kinds happen elsewhere: nothing here). `theirs` is the other
// program's file.
inline void ActWhileAsked(Meanwhile meanwhile, const QString& file, const QByteArray& theirs)
{
    const QByteArray path = QFile::encodeName(file);
    switch (meanwhile) {
    case MovedWhileAsked:
        ASSERT_TRUE(testsupport::WriteFileBytes(file + ".x", theirs));
        ASSERT_EQ(::rename(QFile::encodeName(file + ".x").constData(), path.constData()), 0);
        break;
    case ChangedWhileAsked: {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(", changed");
        break;
    }
    case FreedWhileAsked:
        ::unlink(path.constData());
        break;
    case FolderWhileAsked:
        ::unlink(path.constData());
        ::mkdir(path.constData(), 0755);
        break;
    default:
        break;
    }
}

// A later name the save dialog gives in the tables of a name that cannot be
// taken: "gone/<name>" in a folder that is not there, "fs:<name>" on
// another file system (`elsewhere`; "fs:gone/<name>" in a folder not there
// either), any other in `dir`.
inline QString LaterName(const QString& dir, const QTemporaryDir* elsewhere, const char* name)
{
    const QString n = QString::fromUtf8(name);
    if (n.startsWith(QLatin1String("fs:")))
        return elsewhere ? elsewhere->filePath(n.mid(3)) : QString();
    return dir + QLatin1Char('/') + n;
}

// The later names of a row as paths, and the texts of the boxes of those
// that cannot be taken (a folder that is not there), which `box` makes of
// the file and the system's reason in Czech.
struct LaterNames {
    QStringList paths;
    QStringList failures;
};
inline LaterNames ResolveLaterNames(const QString& dir, const QTemporaryDir* elsewhere,
                                    const std::vector<const char*>& names,
                                    const std::function<QString(const QString& failure)>& box)
{
    LaterNames later;
    for (const char* name : names) {
        later.paths << LaterName(dir, elsewhere, name);
        if (QByteArray(name).contains("gone/"))
            later.failures << box(later.paths.back() + QStringLiteral(": ") + testsupport::NoSuchFileIn(1));
    }
    return later;
}

// Whether a row needs another file system, which this machine lacks: said,
// and the row is skipped.
inline bool SkipWithoutOtherFileSystem(const char* what, const std::vector<const char*>& names,
                                       const QTemporaryDir* elsewhere)
{
    if (elsewhere)
        return false;
    for (const char* n : names)
        if (QByteArray(n).startsWith("fs:")) {
            std::printf("[  NOTE    ] %s: skipped, this machine has no second file system\n", what);
            return true;
        }
    return false;
}

// The texts of the boxes of that name, in turn.
inline QStringList BoxTexts(const std::vector<velstra::TMessageBoxSpec>& boxes, const char* name)
{
    QStringList texts;
    for (const auto& b : boxes)
        if (b.objectName == QLatin1String(name))
            texts << b.text;
    return texts;
}

// A list of texts as one text, one after another, for a readable failure.
inline std::string Lines(const QStringList& texts)
{
    return texts.join(QStringLiteral("\n--\n")).toStdString();
}

// A suite folder with a Belvane.ini and, when given, a Zozer.ini.
class Suite {
public:
    explicit Suite(const QByteArray& belvane, const QByteArray& zozer = {})
    {
        testsupport::WriteFileBytes(path() + QStringLiteral("Belvane.ini"), belvane);
        if (!zozer.isNull()) {
            QDir().mkpath(path() + QStringLiteral("Zozer"));
            testsupport::WriteFileBytes(path() + QStringLiteral("Zozer/Zozer.ini"), zozer);
        }
    }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString zozerIni() const { return path() + QStringLiteral("Zozer/Zozer.ini"); }

private:
    QTemporaryDir m_dir;
};

inline QByteArray BelvaneIni(int language, const char* extra = "")
{
    return QByteArray("[Zarvo]\r\nip=127.0.0.1\r\nlanguage=") + QByteArray::number(language) + "\r\n" + extra;
}

// Records every box and dialog and answers it: boxes with OK (or the
// button the test chose), dialogs with the chosen result.
class Answers {
public:
    Answers()
        : m_responder([this](const velstra::TDialogRequest& r) -> std::optional<int> {
            requests.push_back(r);
            if (r.dialog) {
                if (onDialog)
                    onDialog(r.dialog);
                return dialogAnswer;
            }
            if (onBox)
                return onBox(r);
            return int(QMessageBox::Ok);
        })
    {
    }
    int count(const QString& objectName) const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.spec.objectName == objectName ? 1 : 0;
        return n;
    }
    const velstra::TDialogRequest* find(const QString& objectName) const
    {
        for (const auto& r : requests)
            if (r.spec.objectName == objectName)
                return &r;
        return nullptr;
    }
    std::vector<velstra::TDialogRequest> requests;
    std::function<void(QDialog*)> onDialog;
    // Answers a box (the button), or nothing to show it; OK when unset.
    std::function<std::optional<int>(const velstra::TDialogRequest&)> onBox;
    int dialogAnswer = QDialog::Accepted;

private:
    velstra::TScopedDialogResponder m_responder;
};

// The program's forms, as its entry makes them.
class Program {
public:
    explicit Program(const Suite& suite, zozer::TfrmMainOptions options = {}, uint16_t port = 0)
    {
        options.suiteDir = suite.path();
        if (port)
            options.port = QString::number(port);
        options.stableCount = 20;
        main = std::make_unique<zozer::TfrmMain>(options);
        debug = std::make_unique<zozer::TfrmDebug>();
        about = std::make_unique<zozer::TAboutBox>(main.get());
        visualSet = std::make_unique<zozer::TfrmVisualSet>(main.get());
        logMeta = std::make_unique<zozer::TfrmLogMeta>(main.get());
        main->SetForms(debug.get(), about.get(), visualSet.get(), logMeta.get());
        main->show();
    }
    ~Program()
    {
        logMeta.reset();
        visualSet.reset();
        about.reset();
        debug.reset();
        main.reset();
    }
    zozer::TGUI_Control* gui() const { return main->GuiControl(); }
    zozer::TAppControl* app() const { return main->AppControl(); }
    // Closes the window as the user does and waits for the close to finish.
    bool Close(int timeoutMs = 30000)
    {
        main->close();
        return PumpUntil([&] { return main->CloseFinished() && !main->isVisible(); }, timeoutMs);
    }

    std::unique_ptr<zozer::TfrmMain> main;
    std::unique_ptr<zozer::TfrmDebug> debug;
    std::unique_ptr<zozer::TAboutBox> about;
    std::unique_ptr<zozer::TfrmVisualSet> visualSet;
    std::unique_ptr<zozer::TfrmLogMeta> logMeta;
};

inline std::unique_ptr<devsim::Server> Simulator()
{
    devsim::Options options;
    options.scopeMainModule = true;
    auto s = std::make_unique<devsim::Server>(options);
    EXPECT_TRUE(s->start(0)) << s->errorText().toStdString();
    return s;
}

// A port where nothing answers.
inline uint16_t DeadPort()
{
    return testsupport::RefusedPort();
}

// Places saved in Zozer.ini, of the main view and the three panels, as a
// larger screen left them or as they are fine for the window they come to.
struct SavedPlaces {
    const char* what;
    QByteArray places;   // [WINM], [WINC], [WINT] and [WINR]
    bool fine = false;   // kept exactly as saved
};

inline const std::vector<SavedPlaces>& PlacesToBringIn()
{
    static const std::vector<SavedPlaces> places = {
        {"saved on 2560 x 1440", "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=2548\r\nHeight=1200\r\n"
                                 "[WINC]\r\nLeft=4\r\nTop=1220\r\nLayout=0\r\n[WINT]\r\nLeft=616\r\nTop=1220\r\n"
                                 "[WINR]\r\nLeft=1900\r\nTop=1220\r\n"},
        {"the channel panel at x 1250", "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=1908\r\nHeight=829\r\n"
                                        "[WINC]\r\nLeft=1250\r\nTop=837\r\n[WINT]\r\nLeft=4\r\nTop=837\r\n"
                                        "[WINR]\r\nLeft=205\r\nTop=837\r\n"},
        {"the controls on the right of 1920 x 1080",
         "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=1461\r\nHeight=999\r\n"
         "[WINC]\r\nLeft=1734\r\nTop=283\r\nLayout=1\r\n[WINT]\r\nLeft=1533\r\nTop=639\r\n"
         "[WINR]\r\nLeft=1469\r\nTop=835\r\n"},
        {"a panel over the view, the others off to the right",
         "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=900\r\nHeight=500\r\n"
         "[WINC]\r\nLeft=200\r\nTop=400\r\n[WINT]\r\nLeft=1100\r\nTop=300\r\n[WINR]\r\nLeft=1300\r\nTop=300\r\n"},
        {"the channel panel and the recorder dragged over the view",
         "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=900\r\nHeight=500\r\n"
         "[WINC]\r\nLeft=124\r\nTop=300\r\n[WINT]\r\nLeft=700\r\nTop=500\r\n[WINR]\r\nLeft=500\r\nTop=200\r\n",
         true},
        {"fine as saved", "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=500\r\nHeight=300\r\n"
                          "[WINC]\r\nLeft=4\r\nTop=400\r\n[WINT]\r\nLeft=616\r\nTop=400\r\n"
                          "[WINR]\r\nLeft=520\r\nTop=100\r\n",
         true},
        {"the recorder put over the view at the right edge of a wider window",
         "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=900\r\nHeight=500\r\n"
         "[WINC]\r\nLeft=4\r\nTop=520\r\n[WINT]\r\nLeft=616\r\nTop=520\r\n[WINR]\r\nLeft=599\r\nTop=300\r\n"},
    };
    return places;
}

// Checks the main view and the panels as placed: a window whose saved place
// fits the client area exactly as saved (a panel over the view included;
// the view unless a panel brought in lies over its place, one not saved
// over it); a panel that does not fit wholly inside, clear of the other
// panels and of the main view, unless it was saved over the view: then it
// comes in the least way where that is clear of the others;
// the view inside at least at its minimum size; where the rows say so,
// every window as saved.
inline void ExpectWindowsClearInside(zozer::TfrmMain* main, const SavedPlaces& saved)
{
    zozer::TGUI_Control* g = main->GuiControl();
    const QRect client(QPoint(0, 0), main->MdiArea()->contentsRect().size());
    const QRect view = g->MainView()->geometry();
    QWidget* const panels[] = {g->ChannelPanel(), g->TimebasePanel(), g->RecorderPanel()};
    const platform::TIniFile file = platform::TIniFile::FromText(saved.places);
    auto savedPlace = [&](const char* section, const QSize& size) {
        const QString s = QString::fromLatin1(section);
        return QRect(file.ReadInteger(s, QStringLiteral("Left"), 0), file.ReadInteger(s, QStringLiteral("Top"), 0),
                     size.width(), size.height());
    };
    const QRect savedView = savedPlace("WINM", QSize(file.ReadInteger(QStringLiteral("WINM"), QStringLiteral("Width"), 0),
                                                     file.ReadInteger(QStringLiteral("WINM"), QStringLiteral("Height"), 0)));
    const QRect savedPanels[] = {savedPlace("WINC", panels[0]->size()), savedPlace("WINT", panels[1]->size()),
                                 savedPlace("WINR", panels[2]->size())};
    auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    std::string all = "client " + text(client) + ", view " + text(view);
    for (QWidget* p : panels)
        all += ", " + p->objectName().toStdString() + " " + text(p->geometry());
    SCOPED_TRACE(all);
    EXPECT_TRUE(client.contains(view));
    EXPECT_GE(view.width(), g->MainView()->minimumWidth());
    EXPECT_GE(view.height(), g->MainView()->minimumHeight());
    bool broughtOverView = false;
    for (size_t i = 0; i < std::size(panels); ++i)
        broughtOverView = broughtOverView || (!client.contains(savedPanels[i]) && !savedPanels[i].intersects(savedView) &&
                                              panels[i]->geometry().intersects(savedView));
    // The view gives way only to a panel brought in over it.
    if (client.contains(savedView) && !broughtOverView)
        EXPECT_EQ(view, savedView);
    for (size_t i = 0; i < std::size(panels); ++i) {
        const QRect r = panels[i]->geometry();
        EXPECT_TRUE(client.contains(r)) << panels[i]->objectName().toStdString();
        if (client.contains(savedPanels[i])) {
            EXPECT_EQ(r, savedPanels[i]) << panels[i]->objectName().toStdString();
            continue;
        }
        if (!savedPanels[i].intersects(savedView))
            EXPECT_FALSE(r.intersects(view)) << panels[i]->objectName().toStdString();
        bool leastWayClear = true;
        const QRect leastWay(std::clamp(savedPanels[i].x(), 0, std::max(0, client.width() - r.width())),
                             std::clamp(savedPanels[i].y(), 0, std::max(0, client.height() - r.height())), r.width(),
                             r.height());
        for (size_t j = 0; j < std::size(panels); ++j) {
            if (j == i)
                continue;
            EXPECT_FALSE(r.intersects(panels[j]->geometry()))
                << panels[i]->objectName().toStdString() << " " << panels[j]->objectName().toStdString();
            leastWayClear = leastWayClear && !leastWay.intersects(panels[j]->geometry());
        }
        if (savedPanels[i].intersects(savedView) && leastWayClear)
            EXPECT_EQ(r, leastWay) << panels[i]->objectName().toStdString();
    }
    if (saved.fine) {
        EXPECT_EQ(view, savedView);
        for (size_t i = 0; i < std::size(panels); ++i)
            EXPECT_EQ(panels[i]->pos(), savedPanels[i].topLeft()) << panels[i]->objectName().toStdString();
    }
}

} // namespace zozertest
