// ctest-labels: tsan
// The typed façade over the thread-message bus, as a window and a worker use it.
#include "common/AbortableTask.h"
#include "common/TypedMessages.h"
#include "testsupport/message_recorder.h"
#include "testsupport/testsupport.h"
#include <QObject>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace velstra;

namespace {

// The handlers run through the event loop, so the program needs one application object.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_TypedMessages"));

struct TStatusScreen {
    int Screen = 0;
    int Status = 0;
};

// Each key pairs a message name with the type of value it carries. TMessage<> carries no value,
// and TMailKey names a mailbox answer.
inline constexpr TMessage<QString> TWorker_caption{"TWorker_caption"};
inline constexpr TMessage<TStatusScreen> TWorker_status{"TWorker_status"};
inline constexpr TMessage<TTaskFault> TWorker_fault{"TWorker_fault"};
inline constexpr TMessage<> TWorker_done{"TWorker_done"};
inline constexpr TMailKey<int> TWorker_key{"TWorker_key"};

// Subscribes its typed member functions in the constructor, with itself as owner, and records
// every value it receives.
class Window : public QObject {
public:
    Window()
    {
        Subscribe(this, TWorker_caption, &Window::msg_caption);
        Subscribe(this, TWorker_status, &Window::msg_status);
        Subscribe(this, TWorker_fault, &Window::msg_fault);
        Subscribe(this, TWorker_done, &Window::msg_done);
    }
    void msg_caption(const QString& c) { captions.push_back(c); }
    void msg_status(const TStatusScreen& s) { screens.push_back(s); }
    // Stores the fault as a code and text pair, so it can be compared directly.
    void msg_fault(const TTaskFault& f) { faults.emplace_back(f.GetCode(), f.GetText()); }
    void msg_done() { ++done; }

    std::vector<QString> captions;
    std::vector<TStatusScreen> screens;
    std::vector<std::pair<int, QString>> faults;
    int done = 0;
};

class TypedMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { ThreadMessaging::Init(); }
    // Removes the four names by plain string, then closes and reopens the bus for the next test.
    void TearDown() override
    {
        for (const char* n : {"TWorker_caption", "TWorker_status", "TWorker_fault", "TWorker_done"})
            ThreadMessaging::RemoveHandler(QLatin1String(n));
        ThreadMessaging::Done();
        ThreadMessaging::Init();
    }
};

} // namespace

// Values of three types, plus one message without a value, are posted from a worker and reach the
// matching member functions on the main thread.
TEST_F(TypedMessagesTest, HandlersGetTheValuesAWorkerPosted)
{
    Window w;
    std::thread worker([] {
        EXPECT_TRUE(Post(TWorker_caption, QStringLiteral("Pivotra 4.12")));
        EXPECT_TRUE(Post(TWorker_status, TStatusScreen{2, 7}));
        EXPECT_TRUE(Post(TWorker_fault, TTaskFault(3, QStringLiteral("#004 error Menu"))));
        EXPECT_TRUE(Post(TWorker_done));
    });
    // All four posts are queued before pumping starts. Because done is posted last, waiting for it
    // means the other three have been delivered.
    worker.join();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return w.done == 1; }));
    ASSERT_EQ(w.captions.size(), 1u);
    EXPECT_EQ(w.captions[0], QStringLiteral("Pivotra 4.12"));
    ASSERT_EQ(w.screens.size(), 1u);
    EXPECT_EQ(w.screens[0].Screen, 2);
    EXPECT_EQ(w.screens[0].Status, 7);
    ASSERT_EQ(w.faults.size(), 1u);
    EXPECT_EQ(w.faults[0], std::make_pair(3, QStringLiteral("#004 error Menu")));
}

// Raw posts under typed names reach the bus. A missing object or an object of the wrong class is
// logged with the message name and never reaches the handler, while a message without a value
// ignores any object it carries.
TEST_F(TypedMessagesTest, AWrongOrMissingObjectIsLoggedAndNeverReachesTheHandler)
{
    Window w;
    testsupport::LogCapture log;
    ThreadMessaging::PostMessage(QStringLiteral("TWorker_caption"));                              // none
    ThreadMessaging::PostMessage(QStringLiteral("TWorker_caption"), new TSendObject<int>(5));     // other class
    // The status handler expects a different class, so a TSendDoubleObject counts as another class
    // here.
    ThreadMessaging::PostMessage(QStringLiteral("TWorker_status"), new TSendDoubleObject<int, int>(2, 7));
    // A message without a value ignores whatever object comes with it.
    ThreadMessaging::PostMessage(QStringLiteral("TWorker_done"), new TSendObject<int>(1));
    // done was posted last, so once it arrives the earlier three have been handled.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return w.done == 1; }));
    EXPECT_TRUE(w.captions.empty());
    EXPECT_TRUE(w.screens.empty());
    EXPECT_EQ(log.count(QStringLiteral("TWorker_caption arrived without an object")), 1);
    EXPECT_EQ(log.count(QStringLiteral("TWorker_caption arrived with an object of another class")), 1);
    EXPECT_EQ(log.count(QStringLiteral("TWorker_status arrived with an object of another class")), 1);
}

// Typed Put and WaitAndTake carry a value through the mailbox and hand it back as a std::optional.
TEST_F(TypedMessagesTest, AnswersGoThroughTheMailboxWithTheirType)
{
    int owner = 0;
    std::atomic<bool> stop{false};
    Put(&owner, TWorker_key, 128);
    std::optional<int> got;
    // The entry is already there, so the wait returns at once with 128.
    std::thread worker([&] { got = WaitAndTake(&owner, TWorker_key, &stop); });
    worker.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 128);

    // An entry of another class is not handed over as a value.
    testsupport::LogCapture log;
    // An untyped Put under the typed key stores a QString object where an int is expected.
    ThreadMessaging::Put(&owner, QStringLiteral("TWorker_key"), new TSendObject<QString>(QStringLiteral("4")));
    EXPECT_FALSE(WaitAndTake(&owner, TWorker_key, &stop).has_value());
    EXPECT_EQ(log.count(QStringLiteral("Answer TWorker_key arrived with an object of another class")), 1);

    // A stopped wait ends without a value.
    stop = true;
    // With stop already set, the wait ends with no value.
    EXPECT_FALSE(WaitAndTake(&owner, TWorker_key, &stop).has_value());
}

// The recorder logs the listed names in arrival order and takes the common object kinds apart. The
// callback adds decoding of TSendObject<TStatusScreen> into value.
TEST_F(TypedMessagesTest, TheRecorderTakesTheCommonObjectsApart)
{
    testsupport::MessageRecorder rec(std::vector<const char*>{"TWorker_caption", "TWorker_fault", "TWorker_pair",
                                                               "TWorker_done", "TWorker_status"},
                                     [](TObject* o, testsupport::RecordedMessage& m) {
                                         // Only the status post matches this cast; the recorder
                                         // decodes the other kinds itself.
                                         if (auto* s = ObjectAs<TSendObject<TStatusScreen>>(o))
                                             m.value = s->Value;
                                     });
    Post(TWorker_caption, QStringLiteral("x"));
    Post(TWorker_fault, TTaskFault(2, QString()));
    ThreadMessaging::PostMessage(QStringLiteral("TWorker_pair"), new TSendDoubleObject<int, int>(1, 2));
    Post(TWorker_status, TStatusScreen{2, 5});
    Post(TWorker_done);
    ASSERT_TRUE(rec.waitFor(QStringLiteral("TWorker_done")));
    EXPECT_EQ(rec.names(), QStringList({"TWorker_caption", "TWorker_fault", "TWorker_pair", "TWorker_status",
                                        "TWorker_done"}));
    EXPECT_EQ(rec.last(QStringLiteral("TWorker_caption"))->text, QStringLiteral("x"));
    EXPECT_EQ(rec.last(QStringLiteral("TWorker_fault"))->faultCode, 2);
    // pairs returns both values of each TSendDoubleObject recorded under the name.
    EXPECT_EQ(rec.pairs(QStringLiteral("TWorker_pair")), (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(std::any_cast<TStatusScreen>(rec.last(QStringLiteral("TWorker_status"))->value).Status, 5);
    // A post without a value arrives with no object.
    EXPECT_FALSE(rec.last(QStringLiteral("TWorker_done"))->hasObject);
}
