// The starters' print requests on the archive's command line.
#include "tomvera/PrintRequest.h"
#include <gtest/gtest.h>

namespace {

using tomvera::ParsePrintRequest;

TEST(TomveraPrintRequest, SwitchesAndFile)
{
    const struct {
        QStringList args;
        bool print, fast, del;
        const char* file;
    } cases[] = {
        // A single argument never prints, whatever it says.
        {{"-print"}, false, false, false, ""},
        {{"C:/Data/a.err"}, false, false, false, ""},
        {{"-print", "a.err"}, true, false, false, "a.err"},
        {{"/PRINT", "a.err"}, true, false, false, "a.err"},
        {{"-FastPrint", "a.err"}, false, true, false, "a.err"},
        {{"a.err", "-deleteafter", "-print", "b.err"}, true, false, true, "b.err"},
        {{"-deleteafter", "a.err"}, false, false, true, "a.err"},
        // Only the whole word matches; no other lead character either.
        {{"-printx", "a.err"}, false, false, false, "a.err"},
        {{"-prin", "a.err"}, false, false, false, "a.err"},
        {{"--print", "a.err"}, false, false, false, "a.err"},
        {{"print", "a.err"}, false, false, false, "a.err"},
        {{"\\print", "a.err"}, false, false, false, "a.err"},
        // The file is the last argument, blanks and quotes kept.
        {{"-print", "/tmp/My \"car\" list.cars"}, true, false, false, "/tmp/My \"car\" list.cars"},
        // A switch last is taken as the file too.
        {{"a.err", "-print"}, true, false, false, "-print"},
    };
    for (const auto& c : cases) {
        const tomvera::PrintRequest r = ParsePrintRequest(c.args);
        // The joined arguments label each failed expectation, so the output shows which row broke.
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.print, c.print) << what;
        EXPECT_EQ(r.fastPrint, c.fast) << what;
        EXPECT_EQ(r.deleteAfter, c.del) << what;
        // PrintsAnything follows print or fastPrint only. The '-deleteafter' rows show that asking
        // to delete does not, by itself, ask for any printing.
        EXPECT_EQ(r.PrintsAnything(), c.print || c.fast) << what;
        // The expected file is decoded from UTF-8, so the row with blanks and quotes is compared
        // character for character.
        EXPECT_EQ(r.file, QString::fromUtf8(c.file)) << what;
    }
}

// The rows expect display flags only for '-print', and only when the file name does not end in
// '.obd' or '.cars' in any letter case. They expect a cars list only when the last path component
// ends in '.cars'. A bare 'cars' or a '.cars' folder does not count.
TEST(TomveraPrintRequest, DisplayFlagsAndCarLists)
{
    const struct {
        QStringList args;
        bool flags, cars;
    } cases[] = {
        {{"-print", "a.err"}, true, false},
        {{"-fastprint", "a.err"}, false, false},
        {{"-print", "a.OBD"}, false, false},
        {{"-print", "a.obd.err"}, true, false},
        {{"-print", "x.Cars"}, false, true},
        {{"-fastprint", "x.CARS"}, false, true},
        {{"-print", "cars"}, true, false},
        {{"-print", "dir.cars/record"}, true, false},
        {{"-print", "record.csv"}, true, false},
    };
    for (const auto& c : cases) {
        const tomvera::PrintRequest r = ParsePrintRequest(c.args);
        // Both answers come from the same parsed request, so each row checks them together.
        EXPECT_EQ(r.AsksDisplayFlags(), c.flags) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.IsCarsList(), c.cars) << c.args.join(' ').toStdString();
    }
}

} // namespace
