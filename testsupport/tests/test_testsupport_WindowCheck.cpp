// The check of what a user sees: each kind of fault on a small window of its
// own is caught and named; a clean window passes.
#include "common/ui/WindowMarks.h"
#include "testsupport/testsupport_ui.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTranslator>
#include <QVBoxLayout>
#include <functional>
#include <memory>

using testsupport::WindowCheck;
using testsupport::WindowFaults;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_testsupport_WindowCheck"));

// Puts each fault on its own line, so a failed expectation prints them all.
std::string Joined(const std::vector<std::string>& faults)
{
    std::string s;
    for (const std::string& f : faults)
        s += f + "\n";
    return s;
}

// True when one fault line holds every fragment.
bool Names(const std::vector<std::string>& faults, const std::vector<const char*>& fragments)
{
    // Each fragment is searched as a plain substring. An empty fragment list matches as soon as
    // there is any fault line.
    for (const std::string& f : faults) {
        bool all = true;
        for (const char* part : fragments)
            all = all && f.find(part) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

// A check with its default settings and only the language set, since the tests judge windows as
// "en" or "cs".
WindowCheck In(const char* language)
{
    WindowCheck c;
    c.language = QString::fromLatin1(language);
    return c;
}

// A dialog as a form is written: a layout, named controls, whole texts.
std::unique_ptr<QDialog> CleanDialog(QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::Ok |
                                                                                QDialogButtonBox::Cancel)
{
    // Everything is named and sized by layouts. The button box brings Qt's own Ok and Cancel
    // texts, which the language tests rely on.
    auto d = std::make_unique<QDialog>();
    d->setObjectName(QStringLiteral("dlgClean"));
    auto* top = new QVBoxLayout(d.get());
    auto* group = new QGroupBox(QStringLiteral("Connection to the device"), d.get());
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* form = new QFormLayout(group);
    auto* address = new QLineEdit(group);
    address->setObjectName(QStringLiteral("eIP"));
    auto* label = new QLabel(QStringLiteral("Address of the device:"), group);
    label->setObjectName(QStringLiteral("lblIP"));
    label->setBuddy(address);
    form->addRow(label, address);
    auto* usb = new QRadioButton(QStringLiteral("USB"), group);
    usb->setObjectName(QStringLiteral("rbUSB"));
    form->addRow(usb);
    auto* remember = new QCheckBox(QStringLiteral("Remember the last vehicle"), group);
    remember->setObjectName(QStringLiteral("cbRemember"));
    form->addRow(remember);
    top->addWidget(group);
    auto* tabs = new QTabWidget(d.get());
    tabs->setObjectName(QStringLiteral("PageControl1"));
    tabs->addTab(new QLabel(QStringLiteral("Faults of the control unit"), tabs), QStringLiteral("Faults"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("Parameters"));
    top->addWidget(tabs);
    auto* table = new QTableWidget(2, 2, d.get());
    table->setObjectName(QStringLiteral("sgParams"));
    table->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Name")});
    top->addWidget(table);
    auto* box = new QDialogButtonBox(buttons, d.get());
    box->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(box);
    return d;
}

void Show(QWidget* w)
{
    // Fails the calling test if the window never becomes visible within PumpUntil's time. ASSERT
    // in a helper only returns from the helper, so the test's later lines still run.
    w->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return w->isVisible(); }));
}

// A plain window holding controls placed by hand.
struct Placed {
    // The window is owned here, and every control made by add is its child, directly or through
    // the given parent, so all of them go when the Placed goes.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Placed()
    {
        window->setObjectName(QStringLiteral("frmPlaced"));
        // 400x300 is the frame the cut and overlap cases measure against. For example, a radio
        // button at x 330 with width 200 ends at 530, past the right edge.
        window->resize(400, 300);
    }
    template <class T>
    T* add(const char* name, const QRect& geometry, QWidget* parent = nullptr)
    {
        auto* w = new T(parent ? parent : window.get());
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(geometry);
        return w;
    }
};

// Qt's own catalogue for a language, installed while alive.
class QtLanguage {
public:
    explicit QtLanguage(const char* code)
    {
        // Loads qtbase_<code> from Qt's installed translations. The translator is only installed
        // when loading worked, so ok() tells a test whether the language is really in place.
        m_ok = m_translator.load(QStringLiteral("qtbase_") + QString::fromLatin1(code),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (m_ok)
            QCoreApplication::installTranslator(&m_translator);
    }
    // removeTranslator simply returns false for a translator that was never installed, so the
    // destructor need not check m_ok.
    ~QtLanguage() { QCoreApplication::removeTranslator(&m_translator); }
    bool ok() const { return m_ok; }

private:
    QTranslator m_translator;
    bool m_ok = false;
};

} // namespace

TEST(WindowCheck, ACleanWindowPassesInEveryLanguageAndAtItsMinimumSize)
{
    {
        auto d = CleanDialog();
        // Pinning the dialog to its minimum size hint checks the tightest size its layout allows.
        d->setMinimumSize(d->minimumSizeHint());
        Show(d.get());
        const auto faults = WindowFaults(d.get(), In("en"));
        EXPECT_TRUE(faults.empty()) << Joined(faults);
    }
    // In Czech once the program has Qt's own Czech texts.
    QtLanguage czech("cs");
    // The catalogue must be installed on the machine. Without it Qt's buttons stay English, and
    // the Czech check would report that instead.
    ASSERT_TRUE(czech.ok()) << "Qt's Czech catalogue is missing (qt6-translations-l10n)";
    auto d = CleanDialog();
    Show(d.get());
    const auto faults = WindowFaults(d.get(), In("cs"));
    EXPECT_TRUE(faults.empty()) << Joined(faults);
    // A screenshot runs the same check.
    testsupport::SaveScreenshot(d.get(), QStringLiteral("windowcheck_clean"), QStringLiteral("cs"));
}

// Each text that is not shown whole, named with its control and text.
TEST(WindowCheck, CutTextsAreNamed)
{
    struct Case {
        const char* what;
        std::function<void(Placed&)> build;
        std::vector<const char*> expected;
    };
    const QString longText = QStringLiteral("The cache of the menu will be erased, do you want to continue?");
    // Each case builds one faulty control and lists the fragments a single fault line must carry:
    // its class and name, its text, and how it is cut.
    const std::vector<Case> cases = {
        {"a label narrower than its text",
         [&](Placed& p) { p.add<QLabel>("lblQuestion", QRect(10, 10, 150, 20))->setText(longText); },
         {"QLabel \"lblQuestion\"", "do you want to continue?", "cut", "has 150x20"}},
        {"a label cut by the frame it lies in",
         [&](Placed& p) {
             auto* frame = p.add<QFrame>("pnlInfo", QRect(10, 10, 120, 40));
             // The frame is 120 wide, while the label inside it runs from x 10 to 310, past its
             // parent's edge.
             p.add<QLabel>("lblInfo", QRect(10, 10, 300, 20), frame)->setText(QStringLiteral("Serial number of the device"));
         },
         {"QLabel \"lblInfo\"", "Serial number of the device", "cut by QFrame \"pnlInfo\""}},
        {"a wrapped label too low for its lines",
         [&](Placed& p) {
             auto* l = p.add<QLabel>("lblWrapped", QRect(10, 10, 120, 20));
             l->setWordWrap(true);
             l->setText(longText);
         },
         {"QLabel \"lblWrapped\"", "cut"}},
        {"a button narrower than its text",
         [](Placed& p) { p.add<QPushButton>("btnDetect", QRect(10, 10, 40, 25))->setText(QStringLiteral("Autodetect units")); },
         {"QPushButton \"btnDetect\"", "Autodetect units", "cut"}},
        {"a check box whose text runs out of it",
         [](Placed& p) {
             p.add<QCheckBox>("cbHide", QRect(10, 10, 80, 22))->setText(QStringLiteral("Hide the undetected units"));
         },
         {"QCheckBox \"cbHide\"", "Hide the undetected units", "cut"}},
        {"a radio button beyond the window's edge",
         [](Placed& p) {
             // At x 330 and 200 wide, the button ends at 530 in a 400-wide window, so the window
             // itself cuts it.
             auto* r = p.add<QRadioButton>("rbUSB", QRect(330, 10, 200, 22));
             r->setText(QStringLiteral("Universal serial bus"));
         },
         {"QRadioButton \"rbUSB\"", "cut by QWidget \"frmPlaced\""}},
        {"a group title wider than its group",
         [](Placed& p) {
             p.add<QGroupBox>("GroupBox4", QRect(10, 10, 60, 60))->setTitle(QStringLiteral("Control unit selection"));
         },
         {"QGroupBox \"GroupBox4\"", "Control unit selection"}},
        {"a text the window shortened, the whole one kept beside it",
         [](Placed& p) {
             auto* l = p.add<QLabel>("lblCar", QRect(10, 10, 200, 20));
             l->setText(QStringLiteral("Passenger c…"));
             // The label shows a shortened text and keeps the whole one in the "fullText"
             // property, which the expected line quotes.
             l->setProperty("fullText", QStringLiteral("Passenger cars"));
         },
         {"QLabel \"lblCar\"", "shortened", "Passenger cars"}},
        {"tabs hidden behind the scroll buttons",
         [](Placed& p) {
             auto* tabs = p.add<QTabWidget>("AdvPageControl2", QRect(10, 10, 150, 100));
             for (const char* t : {"Connector", "Vertical", "Horizontal", "Control unit", "Debug"})
                 tabs->addTab(new QWidget(tabs), QString::fromLatin1(t));
             // Without eliding, five tabs in 150 px cannot all show, and the bar falls back to
             // scroll buttons that hide some tabs.
             tabs->setElideMode(Qt::ElideNone);
             tabs->setUsesScrollButtons(true);
         },
         {"QTabBar", "AdvPageControl2", "tab ", "cut"}},
        {"a column narrower than its header",
         [](Placed& p) {
             auto* t = p.add<QTableWidget>("sgParams", QRect(10, 10, 300, 150));
             t->setColumnCount(2);
             t->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Parameter name")});
             // Column 1 is narrowed to 40 px, less than "Parameter name" needs, so its header
             // section is cut.
             t->setColumnWidth(1, 40);
         },
         {"QHeaderView", "section 1", "Parameter name", "cut"}},
    };
    // Each case gets a fresh window, so the faults of one case cannot show up in another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placed p;
        c.build(p);
        Show(p.window.get());
        const auto faults = WindowFaults(p.window.get(), In("en"));
        EXPECT_TRUE(Names(faults, c.expected)) << Joined(faults);
        // Marked as meant to shorten its text, the same control passes.
        for (QWidget* w : p.window->findChildren<QWidget*>())
            velstra::MarkMayElide(w);
        // The marks went on every descendant, since findChildren searches recursively, so nested
        // controls such as the frame's label pass this second check as well.
        const auto marked = WindowFaults(p.window.get(), In("en"));
        EXPECT_FALSE(Names(marked, c.expected)) << Joined(marked);
    }
}

// The erase question of a starter as its helper once built it: a message box
// whose label got a minimum width but no word wrap, so the English text ended
// in "...do you want to conti".
TEST(WindowCheck, AMessageBoxThatCutsItsQuestionIsCaught)
{
    const QString question = QStringLiteral("All the cached menus and dictionaries of the device will be erased "
                                            "and downloaded again at the next start, do you want to continue?");
    QMessageBox box(QMessageBox::Question, QString(), question, QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("MessageDialog"));
    // qt_msgbox_label is the object name QMessageBox gives its text label; the test stops here if
    // no such child is found.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    label->setWordWrap(false);
    // The label is about 50 average characters wide and unwrapped, while the question runs well
    // past 100 characters, so its end falls outside the label.
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 50);
    box.show();
    // Resized after show, so the narrow width is what the check sees.
    box.resize(label->fontMetrics().averageCharWidth() * 50 + 120, box.height());
    QCoreApplication::processEvents();
    const auto faults = WindowFaults(&box, In("en"));
    EXPECT_TRUE(Names(faults, {"qt_msgbox_label", "MessageDialog", "do you want to continue?", "cut"})) << Joined(faults);

    // Wrapped, the same question is whole.
    label->setWordWrap(true);
    // Clearing the forced width and adjusting the size let the box take the layout of a wrapped
    // label.
    label->setMinimumWidth(0);
    box.adjustSize();
    QCoreApplication::processEvents();
    const auto wrapped = WindowFaults(&box, In("en"));
    EXPECT_TRUE(wrapped.empty()) << Joined(wrapped);
}

TEST(WindowCheck, OverlapsAreNamedUnlessOneIsMarkedToLieOver)
{
    // The graph button at x 250 to 390 stands apart and ends in an ellipsis. It must raise
    // nothing, since the faults are expected to be empty once the two marked controls are set
    // aside.
    Placed p;
    // A text of the tables that ends in an ellipsis is whole.
    p.add<QPushButton>("btnGraphSetup", QRect(250, 10, 140, 30))->setText(QStringLiteral("Graph settings…"));
    auto* start = p.add<QPushButton>("btnStart", QRect(10, 10, 100, 30));
    start->setText(QStringLiteral("Start"));
    // Start covers x 10 to 110 and y 10 to 40, Back x 90 to 190 and y 20 to 50. Their shared area
    // is 20 by 20, the size the fault line is expected to give.
    auto* back = p.add<QPushButton>("btnBack", QRect(90, 20, 100, 30));
    back->setText(QStringLiteral("Back"));
    // Two frames sharing their border line do not overlap, nor a control
    // beside the line a separator draws in the middle of its height.
    p.add<QFrame>("Bevel1", QRect(10, 100, 100, 50));
    // Bevel1 spans x 10 to 109 and Bevel2 starts at 109, so the two share a single pixel column.
    p.add<QFrame>("Bevel2", QRect(109, 100, 100, 50));
    auto* line = p.add<QFrame>("Bevel3", QRect(220, 100, 150, 9));
    line->setFrameShape(QFrame::HLine);
    // The check box starts at y 106, inside the 9-px separator band (y 100 to 108) but below its
    // middle line.
    p.add<QCheckBox>("CheckBox_E", QRect(220, 106, 40, 20));
    auto* group = p.add<QGroupBox>("GroupBox2", QRect(10, 170, 300, 100));
    group->setTitle(QStringLiteral("Manufacturer"));
    // At y 0 inside the group, the label lies over the group's title.
    auto* logo = p.add<QLabel>("lblLogo", QRect(4, 0, 200, 30), group);
    logo->setText(QStringLiteral("x"));
    Show(p.window.get());
    auto faults = WindowFaults(p.window.get(), In("en"));
    EXPECT_TRUE(Names(faults, {"QPushButton \"btnStart\"", "QPushButton \"btnBack\"", "overlap", "20x20"})) << Joined(faults);
    EXPECT_FALSE(Names(faults, {"Bevel1"})) << Joined(faults);
    EXPECT_FALSE(Names(faults, {"Bevel3"})) << Joined(faults);
    EXPECT_TRUE(Names(faults, {"QLabel \"lblLogo\"", "covers the title", "Manufacturer"})) << Joined(faults);

    // MarkLiesOver on one control of each pair is enough to clear both overlap faults.
    velstra::MarkLiesOver(back);
    velstra::MarkLiesOver(logo);
    faults = WindowFaults(p.window.get(), In("en"));
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// A parameter row of a starter as it once placed its change button: ">>" just
// left of the value, over the end of the parameter's name.
TEST(WindowCheck, AChangeButtonOverARowsNameIsCaught)
{
    Placed p;
    p.window->resize(780, 60);
    auto* row = p.add<QFrame>("AParam_0", QRect(0, 0, 770, 35));
    auto* name = p.add<QLabel>("TextFirst", QRect(40, 6, 360, 27), row);
    name->setText(QStringLiteral("Engine speed"));
    p.add<QLabel>("Result", QRect(420, 6, 190, 27), row)->setText(QStringLiteral("850"));
    // The button spans x 384 to 420, while the name ends at 400 and the value starts at 420. That
    // gives a 16 by 27 overlap with the name and none with the value.
    auto* change = p.add<QPushButton>("BB_change", QRect(384, 6, 36, 27), row);
    change->setText(QStringLiteral(">>"));
    Show(p.window.get());
    auto faults = WindowFaults(p.window.get(), In("en"));
    EXPECT_TRUE(Names(faults, {"QLabel \"TextFirst\"", "QPushButton \"BB_change\"", "overlap", "16x27"})) << Joined(faults);
    // In its own column beside the name, it is clear.
    name->setGeometry(40, 6, 340, 27);
    // With the name now ending at 380, 4 px short of the button, nothing is expected.
    faults = WindowFaults(p.window.get(), In("en"));
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// An oscilloscope's panels as its layout once placed them: a timebase panel of
// 427 px where its design is 189 px, over the trace view beside it.
TEST(WindowCheck, APanelOverATraceViewIsCaught)
{
    QWidget main;
    main.setObjectName(QStringLiteral("frmMain"));
    main.resize(1000, 700);
    auto* area = new QMdiArea(&main);
    area->setObjectName(QStringLiteral("mdiArea"));
    // The MDI area fills the main window, so the sub-windows are judged within the area.
    area->setGeometry(main.rect());
    auto add = [&](const char* name, const QRect& r) {
        auto* inner = new QWidget;
        inner->setObjectName(QString::fromLatin1(name));
        QMdiSubWindow* sub = area->addSubWindow(inner);
        // The sub-window is named after its content plus "Window", the names the expected fault
        // lines use.
        sub->setObjectName(QString::fromLatin1(name) + QStringLiteral("Window"));
        sub->setGeometry(r);
        sub->show();
        return sub;
    };
    add("frmDataView", QRect(4, 4, 600, 660));
    // The data view covers x 4 to 604 and y 4 to 664. The timebase panel at x 444 to 871, y 300 to
    // 460 shares 160 by 160 with it.
    QMdiSubWindow* timebase = add("frmTimebaseSet", QRect(444, 300, 427, 160));
    add("frmRecord", QRect(880, 500, 110, 160));
    Show(&main);
    auto faults = WindowFaults(&main, In("en"));
    EXPECT_TRUE(Names(faults, {"frmDataViewWindow", "frmTimebaseSetWindow", "overlap", "160x160"})) << Joined(faults);
    // At its design width beside the view, and a panel pushed out of the
    // area, which cannot be reached there.
    timebase->setGeometry(QRect(610, 300, 189, 160));
    // At x 610, the 189-wide panel starts past the view's right edge at 604. The last sub-window
    // in creation order is frmRecord; at 900,600 and 110x160 it reaches 1010,760, beyond the
    // 1000x700 area.
    area->subWindowList().back()->move(900, 600);
    faults = WindowFaults(&main, In("en"));
    EXPECT_FALSE(Names(faults, {"overlap"})) << Joined(faults);
    EXPECT_TRUE(Names(faults, {"frmRecordWindow", "lies outside", "mdiArea"})) << Joined(faults);
}

TEST(WindowCheck, WindowsOffTheScreenAreCaughtAtTheUsualAndTheMinimumSize)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The cases are drawn for the workshop screen size, so a different offscreen size stops the
    // test here.
    ASSERT_EQ(screen.size(), testsupport::kWorkshopScreen);
    struct Case {
        const char* what;
        QRect geometry;
        QSize minimum;
        bool caught;
    };
    const std::vector<Case> cases = {
        {"inside", QRect(100, 100, 400, 300), QSize(), false},
        {"its frame above the top edge, as a bar stored at Top=-20", QRect(200, -20, 561, 69), QSize(), true},
        {"beyond the right edge", QRect(800, 100, 400, 300), QSize(), true},
        {"beyond the bottom edge", QRect(100, 600, 400, 300), QSize(), true},
        {"fits, but not at its minimum size", QRect(0, 0, 400, 300), QSize(1100, 300), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog d;
        d.setObjectName(QStringLiteral("frmSettings"));
        d.setGeometry(c.geometry);
        Show(&d);
        // move places the frame's corner at the point, while setGeometry placed the inner area. A
        // case like y -20 therefore puts the frame itself above the top.
        d.move(c.geometry.topLeft());
        QCoreApplication::processEvents();
        WindowCheck check = In("en");
        // In the last case the window fits at 400x300 but is expected to be caught at the 1100x300
        // given here.
        check.minimumSize = c.minimum;
        // Taken before the check, so the test can show the check leaves the window where it was.
        const QRect before = d.frameGeometry();
        const auto faults = WindowFaults(&d, check);
        EXPECT_EQ(Names(faults, {"QDialog \"frmSettings\"", "lies off the screen"}), c.caught) << Joined(faults);
        EXPECT_EQ(d.frameGeometry(), before) << "the check puts the window back as it was";
    }
}

// A layout that is whole at its usual size and cuts a text at the smallest
// size the window lets the user give it.
// A window that places its buttons from its right edge by hand.
class RightAligned : public QWidget {
public:
    RightAligned()
    {
        setObjectName(QStringLiteral("frmMain"));
        hint = new QLabel(QStringLiteral("Choose the manufacturer, the vehicle and the control unit"), this);
        hint->setObjectName(QStringLiteral("lblHint"));
        start = new QPushButton(QStringLiteral("Start"), this);
        start->setObjectName(QStringLiteral("btnStart"));
        back = new QPushButton(QStringLiteral("Back"), this);
        back->setObjectName(QStringLiteral("btnBack"));
    }
    QLabel* hint;
    QPushButton* start;
    QPushButton* back;

protected:
    // Lays out by hand from the current width: the hint spans all but 10 px on each side, Start
    // stays at x 10, and Back is kept 10 px from the right edge.
    void resizeEvent(QResizeEvent*) override
    {
        hint->setGeometry(10, 10, width() - 20, 20);
        start->setGeometry(10, 40, 100, 28);
        back->setGeometry(width() - 110, 40, 100, 28);
    }
};

// A window whole at its usual size and not at the smallest size it lets the
// user give it: there its controls overlap, caught; its texts are cut too,
// caught when asked for.
TEST(WindowCheck, AWindowMadeAsSmallAsItMayBe)
{
    RightAligned w;
    w.setMinimumSize(200, 80);
    // At 600 wide, Back sits at x 490 to 590, clear of Start. At the 200-px minimum it moves to x
    // 90 to 190 and overlaps Start's x 10 to 110.
    w.resize(600, 100);
    Show(&w);
    auto faults = WindowFaults(&w, In("en"));
    EXPECT_TRUE(Names(faults, {"at its minimum size 200x80", "btnStart", "btnBack", "overlap"})) << Joined(faults);
    EXPECT_FALSE(Names(faults, {"lblHint"})) << Joined(faults);
    // No fault at the usual size is expected, only the ones found at the minimum size.
    EXPECT_FALSE(Names(faults, {"at 600x100"})) << Joined(faults);
    EXPECT_EQ(w.size(), QSize(600, 100)) << "the check puts the window back as it was";
    WindowCheck texts = In("en");
    // Texts are judged at the minimum size only when asked. There the 180-px hint cannot hold its
    // sentence.
    texts.textsAtMinimumSize = true;
    faults = WindowFaults(&w, texts);
    EXPECT_TRUE(Names(faults, {"at its minimum size 200x80", "lblHint", "cut"})) << Joined(faults);
}

TEST(WindowCheck, TextsWithoutContrastAreCaught)
{
    struct Case {
        const char* what;
        QColor window;
        QColor text;
        bool enabled;
        int points;
        bool bold;
        bool caught;
    };
    const QColor editionRed(189, 0, 0);
    // Each case gives the window's ground, the label's text colour, its enabled state and its
    // font. caught says whether a contrast fault is expected.
    const std::vector<Case> cases = {
        {"black on the edition's dark red", editionRed, Qt::black, true, 9, false, true},
        {"white on the edition's dark red", editionRed, Qt::white, true, 9, false, false},
        {"black on sky blue", QColor(0xA6, 0xCA, 0xF0), Qt::black, true, 9, false, false},
        {"mid grey on white", Qt::white, QColor(0x99, 0x99, 0x99), true, 9, false, true},
        {"mid grey on white, large and bold", Qt::white, QColor(0x80, 0x80, 0x80), true, 16, true, false},
        {"a deeper red on the edition's dark red, disabled", editionRed, QColor(150, 0, 0), false, 9, false, true},
        {"Qt's own grey on its own window, disabled", QColor(), QColor(), false, 9, false, false},
        {"white on white", Qt::white, Qt::white, true, 9, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placed p;
        auto* l = p.add<QLabel>("lblSave", QRect(10, 10, 300, 40));
        l->setText(QStringLiteral("Uložit protokol"));
        QFont f = l->font();
        f.setPointSize(c.points);
        f.setBold(c.bold);
        l->setFont(f);
        QPalette pal = p.window->palette();
        // An invalid colour leaves Qt's own palette colour in place, as in the disabled grey case.
        if (c.window.isValid())
            pal.setColor(QPalette::Window, c.window);
        if (c.text.isValid())
            pal.setColor(c.enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText, c.text);
        if (c.text.isValid())
            pal.setColor(QPalette::Inactive, QPalette::WindowText, c.text);
        p.window->setPalette(pal);
        p.window->setAutoFillBackground(true);
        l->setEnabled(c.enabled);
        Show(p.window.get());
        const auto faults = WindowFaults(p.window.get(), In("en"));
        EXPECT_EQ(Names(faults, {"QLabel \"lblSave\"", "contrast"}), c.caught) << Joined(faults);
    }
    // A read-only field that shows a value as a label would: white on a
    // channel's yellow.
    Placed p;
    auto* field = p.add<QLineEdit>("edtChanName", QRect(10, 10, 80, 24));
    field->setReadOnly(true);
    field->setText(QStringLiteral("CH2"));
    // The colours come from a style sheet here, not the palette. The expected line names the
    // ground as #ffff00 and the text in quotes.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: #ffff00; color: white; font-weight: bold; }"));
    Show(p.window.get());
    auto faults = WindowFaults(p.window.get(), In("en"));
    EXPECT_TRUE(Names(faults, {"QLineEdit \"edtChanName\"", "\"CH2\"", "on #ffff00", "contrast"})) << Joined(faults);
    // Black on the same yellow is expected to pass.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: #ffff00; color: black; font-weight: bold; }"));
    faults = WindowFaults(p.window.get(), In("en"));
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// A list of rows in a scroll box, silver and white by turns, black names:
// wherever the list is scrolled to, a row cut by the box's edge (only the
// ground above or below its glyphs in sight) is no fault; a name in full
// view drawn in its row's own silver still is.
TEST(WindowCheck, RowsCutByAScrollBoxAreJudgedWhereTheyShowWhole)
{
    Placed p;
    auto* box = p.add<QScrollArea>("ScrollBox1", QRect(10, 10, 300, 200));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("pnlRows"));
    // 20 rows of 35 px make a 700-px list inside a 200-px box, so most rows are out of view or cut
    // by its edges.
    list->resize(280, 35 * 20);
    std::vector<QLabel*> names;
    for (int i = 0; i < 20; ++i) {
        auto* row = p.add<QFrame>("AParam", QRect(0, 35 * i, 280, 35), list);
        QPalette pal = row->palette();
        // Odd rows are silver and even ones white, all with black text.
        pal.setColor(QPalette::Window, i % 2 ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
        pal.setColor(QPalette::WindowText, Qt::black);
        row->setPalette(pal);
        row->setAutoFillBackground(true);
        auto* name = p.add<QLabel>("TextFirst", QRect(40, 6, 200, 27), row);
        name->setText(QStringLiteral("Otáčky motoru %1").arg(i));
        names.push_back(name);
    }
    box->setWidget(list);
    Show(p.window.get());
    // Scrolling from 0 to 70 px moves two full rows past the top edge, so every way a row can be
    // cut there is checked.
    for (int scrolled = 0; scrolled <= 70; ++scrolled) {
        box->verticalScrollBar()->setValue(scrolled);
        const auto faults = WindowFaults(p.window.get(), In("cs"));
        ASSERT_TRUE(faults.empty()) << "scrolled by " << scrolled << "\n" << Joined(faults);
    }
    // The third row (silver, in full view) loses its ink.
    box->verticalScrollBar()->setValue(20);
    // At 20 px scrolled, row index 3 (odd, so silver) covers y 85 to 120 of the box, fully in
    // view.
    QPalette pal = names[3]->palette();
    pal.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
    names[3]->setPalette(pal);
    const auto faults = WindowFaults(p.window.get(), In("cs"));
    EXPECT_TRUE(Names(faults, {"\"Otáčky motoru 3\"", "#c0c0c0 on #c0c0c0", "contrast"})) << Joined(faults);
}

TEST(WindowCheck, QtsOwnTextsSpeakTheWindowsLanguage)
{
    {
        // Qt's English Cancel in a Czech window.
        auto d = CleanDialog();
        Show(d.get());
        // Without Qt's Czech catalogue the button box's Cancel stays English, and the expected
        // line names the Czech "Zrušit" alongside it.
        const auto faults = WindowFaults(d.get(), In("cs"));
        EXPECT_TRUE(Names(faults, {"QPushButton in QDialogButtonBox \"buttonBox\"", "English \"Cancel\"", "Zrušit"}))
            << Joined(faults);
        // The same dialog judged as English has no fault.
        EXPECT_TRUE(WindowFaults(d.get(), In("en")).empty()) << Joined(WindowFaults(d.get(), In("en")));
    }
    {
        // A message box's own buttons likewise; the program's own texts on
        // them are its own affair.
        QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("Smazat historii?"),
                        QMessageBox::Yes | QMessageBox::No);
        // "Ne" is a text the program set itself and is not judged; only Qt's own "&Yes" is.
        box.button(QMessageBox::No)->setText(QStringLiteral("Ne"));
        Show(&box);
        const auto faults = WindowFaults(&box, In("cs"));
        EXPECT_TRUE(Names(faults, {"English \"&Yes\""})) << Joined(faults);
        EXPECT_FALSE(Names(faults, {"\"Ne\""})) << Joined(faults);
    }
    {
        // Qt's Czech texts left in a window that went English.
        QtLanguage czech("cs");
        ASSERT_TRUE(czech.ok());
        // With the catalogue installed the buttons turn Czech, which a window judged as English
        // reports as Qt's cs text.
        auto d = CleanDialog();
        Show(d.get());
        const auto faults = WindowFaults(d.get(), In("en"));
        EXPECT_TRUE(Names(faults, {"QDialogButtonBox \"buttonBox\"", "Qt's cs", "Zrušit"})) << Joined(faults);
    }
}

// Qt's own dialogs speak Qt's language: English until the program loads
// Qt's Czech texts.
TEST(WindowCheck, QtsOwnDialogsSpeakTheWindowsLanguage)
{
    for (const bool czech : {false, true}) {
        SCOPED_TRACE(czech ? "with Qt's Czech texts" : "without them");
        // The translator lives for one pass only, so the second pass builds its dialogs while Qt's
        // Czech texts are installed.
        std::unique_ptr<QtLanguage> qt;
        if (czech)
            qt = std::make_unique<QtLanguage>("cs");
        QFileDialog files;
        files.setObjectName(QStringLiteral("dlgOpen"));
        // Forcing Qt's own dialog means the check sees Qt's widgets rather than a platform dialog.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setFileMode(QFileDialog::ExistingFile);
        files.setDirectory(QDir::tempPath());
        Show(&files);
        // Both dialogs are judged as Czech each time. Their English texts are expected only in the
        // pass without the catalogue.
        auto faults = WindowFaults(&files, In("cs"));
        EXPECT_EQ(Names(faults, {"QFileDialog \"dlgOpen\"", "Qt's English \"Look in:\""}), !czech) << Joined(faults);
        EXPECT_EQ(Names(faults, {"QFileDialog \"dlgOpen\"", "Qt's English \"Cancel\""}), !czech) << Joined(faults);
        files.hide();

        QColorDialog colours;
        colours.setObjectName(QStringLiteral("dlgColour"));
        colours.setOption(QColorDialog::DontUseNativeDialog);
        Show(&colours);
        faults = WindowFaults(&colours, In("cs"));
        EXPECT_EQ(Names(faults, {"QColorDialog \"dlgColour\"", "Qt's English"}), !czech) << Joined(faults);
        colours.hide();
    }
}

TEST(WindowCheck, ColumnHeadersSetButHiddenAreCaught)
{
    Placed p;
    auto* named = p.add<QTableWidget>("sgSelect", QRect(10, 10, 300, 120));
    named->setColumnCount(2);
    named->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Parameter name")});
    // sgSelect hides headers that carry texts, so the fault line is expected to quote each of
    // them.
    named->horizontalHeader()->hide();
    auto* numbered = p.add<QTableWidget>("sgValues", QRect(10, 140, 300, 120));
    numbered->setColumnCount(3);
    // sgValues has only Qt's numbered headers, hidden too, and is expected to pass.
    numbered->horizontalHeader()->hide();
    Show(p.window.get());
    const auto faults = WindowFaults(p.window.get(), In("en"));
    EXPECT_TRUE(Names(faults, {"QTableWidget \"sgSelect\"", "hides its column headers", "\"On\"", "\"Parameter name\""}))
        << Joined(faults);
    EXPECT_FALSE(Names(faults, {"sgValues"})) << Joined(faults);
}
