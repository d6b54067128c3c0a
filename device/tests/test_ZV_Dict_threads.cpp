// ctest-labels: tsan
// Dictionaries are loaded and freed on a worker while the window looks texts
// up and reads the load progress.
#include "device/ZV_Dict.h"
#include "common/byte_order.h"
#include "device/tests/dict_fixture.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace velstra;
using dictfixture::Attr;
using dictfixture::FakeDictLink;
using dictfixture::MakeDictImage;

TEST(DictThreads, LookupsWhileAWorkerLoadsAndFreesModuleDictionaries)
{
    FakeDictLink link;
    link.dicts["main.dcz"] = {Attr('a'), MakeDictImage({{1, "Main one"}})};
    link.dicts["module.dcz"] = {Attr('b'), MakeDictImage({})};
    link.dicts["eng.dcz"] = {Attr('1'), MakeDictImage({{5, "Engine five"}, {6, "Engine six"}})};
    CZV_Dict dict;
    dict.RetryDelayMs = 0;
    dict.LoadMainDicts(&link);

    // v2 holds a big-endian 2 at offset 0, the key 0x4321 at offset 6 (the key GetText asks for
    // below) and the name "eng" at offset 130, which matches the eng.dcz dictionary.
    QByteArray v2(802, '\0');
    PutU16BE(reinterpret_cast<uint8_t*>(v2.data()), 2);
    PutU32BE(reinterpret_cast<uint8_t*>(v2.data()) + 6, 0x4321);
    std::memcpy(v2.data() + 130, "eng", 3);

    std::atomic<bool> done{false};
    // The worker loads and frees the module dictionaries 300 times while the main thread keeps
    // reading, so TSan sees every load and free overlap with lookups.
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            dict.LoadModuleDicts(reinterpret_cast<const uint8_t*>(v2.constData()), v2.size(), &link);
            dict.FreeModuleDicts();
        }
        done = true;
    });
    int found = 0;
    int progress = 0;
    // At least one pass, however quickly the worker ends.
    do {
        QString t;
        // Text 5 under 0x4321 is found only while the module dictionaries are loaded. Between a
        // free and the next load, the lookup has to give an "ERR_" text.
        if (dict.GetText(0x4321, 5, t) == 1) {
            EXPECT_EQ(t, QStringLiteral("Engine five"));
            ++found;
        } else {
            EXPECT_TRUE(t.startsWith(QStringLiteral("ERR_"))) << t.toStdString();
        }
        // The main dictionary is loaded once and is never freed by the worker, so text 1 has to be
        // found on every pass.
        EXPECT_EQ(dict.GetText(1, 1, t), 1);
        EXPECT_EQ(t, QStringLiteral("Main one"));
        // The two counters are read one after the other while the worker changes them, so the
        // check lets LoadedCount be up to one above TotalToLoad.
        progress += dict.LoadedCount.load() <= dict.TotalToLoad.load() + 1 ? 1 : 0;
    } while (!done.load());
    worker.join();
    EXPECT_GT(progress, 0);
    (void)found;
}
