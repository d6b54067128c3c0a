#pragma once
// A suite folder for the archive window's tests: Belvane.ini naming the
// data folders, the folders themselves, and answers to the window's boxes.
#include "common/ui/DialogSeam.h"
#include "platform/codepage.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/FileWait.h"
#include "tomvera/ui/Form1.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace archivetest {

using testsupport::Find;
using testsupport::WriteFileBytes;

class ArchiveWindow : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    int language = 2;
    QString suite() const { return dir.path() + "/"; }
    QString archive() const { return suite() + "Data/Archive/"; }
    QString zozer() const { return suite() + "Data/Zozer/"; }
    QString users() const { return suite() + "Data/Users/"; }
    QString tomveraIni() const { return suite() + "Archive/Tomvera.ini"; }

    void SetUp() override
    {
        for (const QString& d : {archive(), zozer(), users(), suite() + "Archive/"})
            ASSERT_TRUE(QDir().mkpath(d));
    }
    void TearDown() override
    {
        form.reset();
        tomvera::LangSelect(1);
    }
    void Put(const QString& path, const QByteArray& content)
    {
        ASSERT_TRUE(WriteFileBytes(path, content)) << path.toStdString();
    }
    // A customer file as the archive writes it (Windows-1250).
    void Customer(const QString& id, const QString& name, const QString& car = "Octavia",
                  const QString& address = "Brno")
    {
        Put(users() + id + ".ini", platform::ToCp1250("[MAIN]\r\nIDName=" + id + "\r\nFullName=" + name
                                                      + "\r\nAddress=" + address + "\r\n[CAR]\r\nFullName=" + car
                                                      + "\r\nSPZ=1AB 2345\r\n"));
    }
    void Open()
    {
        Put(suite() + "Belvane.ini",
            testsupport::IniText("[Zarvo]\r\nlanguage=" + QString::number(language) + "\r\n[DataPath]\r\nFolder="
                                 + archive() + "\r\nZozer=" + zozer() + "\r\nUsers=" + users() + "\r\n"));
        form = std::make_unique<tomvera::TForm1>(tomvera::TForm1Options{suite(), suite() + "Archive/", {}});
        form->SetWriteSettingsOnClose(false);
        form->show();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->FileListFolder == archive(); }));
    }
    QTableView* Grid(const char* name) { return Find<QTableView>(form.get(), QString::fromLatin1(name)); }
    // Clicks the cell of column 1 in the row whose column `column` (1 unless
    // told) is `text`.
    void ClickRow(const char* grid, const QString& text, bool twice = false, int column = 1)
    {
        QTableView* view = Grid(grid);
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, column).data().toString() != text)
                continue;
            const QPoint at = view->visualRect(model->index(r, 1)).center();
            // A double click is a click and then the second press.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            if (twice)
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        ADD_FAILURE() << "no row " << text.toStdString() << " in " << grid;
    }
    void PressHeader(const char* grid, int column)
    {
        QHeaderView* header = Grid(grid)->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    // Column `column` of every row of a grid, joined by blanks (empty cells left out).
    std::string Column(const char* grid, int column = 1)
    {
        QAbstractItemModel* model = Grid(grid)->model();
        QStringList cells;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString cell = model->index(r, column).data().toString();
            if (!cell.isEmpty())
                cells << cell;
        }
        return cells.join(' ').toStdString();
    }
    // The same, sorted: for lists whose order the file times decide.
    std::string SortedColumn(const char* grid, int column = 1)
    {
        QStringList cells = QString::fromStdString(Column(grid, column)).split(' ', Qt::SkipEmptyParts);
        cells.sort();
        return cells.join(' ').toStdString();
    }
    bool Visible(const char* name) { return Find<QWidget>(form.get(), QString::fromLatin1(name))->isVisible(); }

    std::unique_ptr<tomvera::TForm1> form;
};

// Answers boxes by their object names and lets every dialog show; records
// each box as "name|caption|text". A box named in `shown` is shown as it is
// (and recorded), for the test to act on.
struct BoxAnswers {
    std::map<QString, int> answers;
    std::set<QString> shown;
    QStringList asked;
    int answered = 0;    // boxes answered
    int delivered = 0;   // of those, the ones whose answer has reached its handler
    velstra::TScopedDialogResponder responder{[this](const velstra::TDialogRequest& r) -> std::optional<int> {
        if (r.dialog)
            return std::nullopt;
        asked << r.spec.objectName + "|" + r.spec.caption + "|" + r.spec.text;
        if (shown.count(r.spec.objectName))
            return std::nullopt;
        ++answered;
        // The answer reaches its handler from the event loop, posted after
        // this returns; a call posted from there runs after the handler.
        QMetaObject::invokeMethod(
            qApp, [this] { QMetaObject::invokeMethod(qApp, [this] { ++delivered; }, Qt::QueuedConnection); },
            Qt::QueuedConnection);
        const auto it = answers.find(r.spec.objectName);
        if (it != answers.end())
            return it->second;
        return QMessageBox::Ok;
    }};
    // The boxes asked so far, then forgotten.
    QStringList Take() { return std::exchange(asked, {}); }
    // Waits until every box answered so far (and every box those answers
    // brought) has had its answer handled: what a handler shows has been
    // asked by then, so a box that did not come will not come.
    bool Settled() { return testsupport::PumpUntil([&] { return delivered == answered; }); }
};

// The whole wait for a file another archive holds, for the life of the
// object (10 s again afterwards).
struct HeldFileWait {
    explicit HeldFileWait(int ms) { tomvera::SetHeldFileWaitMs(ms); }
    ~HeldFileWait() { tomvera::SetHeldFileWaitMs(10000); }
    HeldFileWait(const HeldFileWait&) = delete;
    HeldFileWait& operator=(const HeldFileWait&) = delete;
};

} // namespace archivetest
