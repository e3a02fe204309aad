// libWTClient against a real OPC UA server (node-opcua, the controller
// simulator) on loopback, through the functions the module resolves.
#include "client.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace opctest;

namespace {

// Failed calls in these tests return -1, and the code then shows which failure it was. Each of
// these has 10 in its top two bits, the Bad severity of OPC UA.
constexpr uint32_t kBadTimeout = 0x800A0000;
constexpr uint32_t kBadTypeMismatch = 0x80740000;
constexpr uint32_t kBadNodeIdUnknown = 0x80340000;
constexpr uint32_t kBadNoMatch = 0x806F0000;

// The text is copied into the variant, so a temporary string's c_str() may be passed in. Anything
// longer than v.text is cut, and snprintf still ends it with a zero byte.
WTVariant text(const char *t)
{
    WTVariant v{};
    v.vt = WT_VT_BSTR;
    std::snprintf(v.text, sizeof v.text, "%s", t);
    return v;
}

// One server serves every test of this fixture, and values written by one test stay there for the
// next. A test should therefore write what it expects to read back.
class Peer : public ::testing::Test {
protected:
    // Nothing is asserted here: a failed start leaves started_ false, and SetUp reports it with
    // the log in each test.
    static void SetUpTestSuite()
    {
        if (PlcServer::skipReason().empty())
            started_ = server_.start({"--test-items"}, 0, &log_);
    }
    static void TearDownTestSuite() { server_.stop(); }

    void SetUp() override
    {
        // The skip check comes before the one on started_, since a skipped suite never starts its
        // server and would otherwise count as failed.
        if (std::string why = PlcServer::skipReason(); !why.empty())
            GTEST_SKIP() << why;
        std::string problem;
        api_ = &Api::get(&problem);
        ASSERT_EQ(problem, "");
        ASSERT_TRUE(started_) << "the OPC UA test server did not start:\n" << log_;
    }

    const Api &api() const { return *api_; }

    // Static because gtest builds a new fixture object for each test, while the server and its log
    // must last for the whole suite.
    static PlcServer server_;
    static bool started_;
    static std::string log_;
    const Api *api_ = nullptr;
};

PlcServer Peer::server_;
bool Peer::started_ = false;
std::string Peer::log_;

TEST_F(Peer, ConnectBrowseAddReadWriteRemoveDisconnect)
{
    int32_t c = api().ConnectOPC("", server_.url().c_str(), -1);
    ASSERT_GT(c, 0) << api().lastError();
    int32_t rate = 0;
    float deadband = 0;
    int32_t g = api().AddOPCGroup(c, "", &rate, &deadband);
    ASSERT_GT(g, 0) << api().lastError();

    // The simulator's variables: 2 flags, 32 data channels, 5 typed test
    // items and 150 in a subfolder (a second browse level); none of the
    // server's own.
    int32_t n = api().NumberOfOPCItems(c);
    // The sum is 189. A browse that stopped at the first level or took in the server's own
    // variables would miss it.
    ASSERT_EQ(n, 2 + 32 + 5 + 150) << api().lastError();
    std::vector<std::string> names;
    for (int32_t k = 0; k < n; ++k) {
        char name[100];
        ASSERT_EQ(api().GetOPCItemName(c, k, name, sizeof name), 0);
        names.emplace_back(name);
    }
    // Data[31] and V149 are the last of their runs, counted from 0, so a list that ends early is
    // noticed.
    for (const char *expected : {"ns=1;s=Line1.DSR", "ns=1;s=Line1.DTR", "ns=1;s=Line1.Data[31]",
                                 "ns=1;s=Line1.Test.Many.V149"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &s) { return !s.starts_with("ns=1;"); }), 0);
    char small[8];
    EXPECT_EQ(api().GetOPCItemName(c, 0, small, sizeof small), 0);
    // Eight bytes hold 7 characters and the terminator. The call still returns 0, so a caller is
    // not told that the name was cut.
    EXPECT_EQ(std::strlen(small), 7u) << "cut to the buffer";
    // Indexes run from 0 to n - 1, so n is the first one refused.
    EXPECT_EQ(api().GetOPCItemName(c, n, small, sizeof small), -1);

    // Written as text, read back in the type the server holds.
    struct Case {
        // Either a node id such as "ns=1;s=..." or a browse path, whose steps may carry a
        // namespace index as in "1:Test".
        const char *item;
        const char *written;
        uint16_t vt;
        const char *read;
    };
    const Case cases[] = {
        {"ns=1;s=Line1.Test.Int32", "1", WT_VT_I4, "1"},
        {"Line1/Test/Int32", " -42 ", WT_VT_I4, "-42"},
        {"ns=1;s=Line1.Test.Boolean", "1", WT_VT_BOOL, "1"},
        {"/1:Line1/1:Test/Boolean", "0", WT_VT_BOOL, "0"},
        {"Line1/Test/Boolean", "true", WT_VT_BOOL, "1"},
        {"Line1/Test/Double", "3,25", WT_VT_R8, "3.25"},
        {"Line1/Test/Double", "-0.5", WT_VT_R8, "-0.5"},
        {"Line1/Test/String", "Caixa nº 7", WT_VT_BSTR, "Caixa nº 7"},
        {"Line1/Test/Byte", "255", WT_VT_UI1, "255"},
        {"ns=1;s=Line1.Data[5]", "48", WT_VT_I4, "48"},
    };
    // Successive writes to one item always differ (Boolean takes 1, 0, then true), so a write
    // without effect would show as the old value. The cases also cover blanks around a number, a
    // decimal comma that comes back as a point, and the top of the Byte range.
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.item) + " <- \"" + k.written + "\"");
        int32_t h = api().AddOPCItem(c, g, k.item);
        ASSERT_GT(h, 0) << api().lastError();
        WTVariant w = text(k.written);
        ASSERT_EQ(api().WriteOPCItem(c, g, h, &w, 0), 0) << api().lastError();
        WTVariant v;
        int64_t stamp = 0;
        // Quality starts at -1 and the stamp at 0, values the checks below reject, so a read that
        // leaves them unset fails.
        int32_t quality = -1;
        ASSERT_EQ(api().ReadOPCItem(c, g, h, &v, &stamp, &quality), 0) << api().lastError();
        EXPECT_EQ(v.vt, k.vt);
        EXPECT_STREQ(v.text, k.read);
        EXPECT_EQ(quality, 192);
        EXPECT_GT(stamp, 0);
        // True is -1 in boolVal, as in a COM variant, although its text is "1". Code that compares
        // boolVal with 1 would take true for false.
        if (k.vt == WT_VT_BOOL) {
            EXPECT_EQ(v.boolVal, std::strcmp(k.read, "1") == 0 ? -1 : 0);
        }
        EXPECT_EQ(api().RemoveOPCItem(c, g, h), 0);
        // The stamp and quality pointers may be null when the caller does not want them.
        EXPECT_EQ(api().ReadOPCItem(c, g, h, &v, nullptr, nullptr), -1) << "a removed item is gone";
    }

    // Values that do not fit the server's type are refused before sending.
    const Case refused[] = {
        {"Line1/Test/Int32", "1.5", 0, nullptr},
        {"Line1/Test/Int32", "2147483648", 0, nullptr},
        {"Line1/Test/Byte", "256", 0, nullptr},
        {"Line1/Test/Boolean", "sim", 0, nullptr},
        {"Line1/Test/Double", "", 0, nullptr},
    };
    // Adding the item succeeds and only the write fails. 2147483648 is one above the largest Int32
    // and 256 one above the largest Byte; "1.5" has a fraction, and an empty text is not taken as
    // zero.
    for (const Case &k : refused) {
        SCOPED_TRACE(std::string(k.item) + " <- \"" + k.written + "\"");
        int32_t h = api().AddOPCItem(c, g, k.item);
        ASSERT_GT(h, 0) << api().lastError();
        WTVariant w = text(k.written);
        EXPECT_EQ(api().WriteOPCItem(c, g, h, &w, 0), -1);
        // With a null buffer and size 0 the call gives just the code, without the message.
        EXPECT_EQ(api().GetOPCLastError(nullptr, 0), kBadTypeMismatch);
    }

    // Items the server does not have.
    const std::pair<const char *, uint32_t> unknown[] = {
        {"ns=1;s=Line1.Nothing", kBadNodeIdUnknown},
        {"Line1/Nothing", kBadNoMatch},
        {"2:Line1/DTR", kBadNoMatch},
    };
    // The code depends on the spelling: an unknown node id and a path that leads nowhere fail
    // differently. "2:Line1/DTR" fails on its namespace index alone, as Line1/DTR exists in
    // namespace 1.
    for (auto [item, code] : unknown) {
        EXPECT_EQ(api().AddOPCItem(c, g, item), -1) << item;
        EXPECT_EQ(api().GetOPCLastError(nullptr, 0), code) << item;
    }

    EXPECT_EQ(api().RemoveOPCGroup(c, g), 0);
    EXPECT_EQ(api().AddOPCItem(c, g, "Line1/DTR"), -1) << "the group is gone";
    EXPECT_EQ(api().DisconnectOPC(c), 0);
    EXPECT_EQ(api().AddOPCGroup(c, "", nullptr, nullptr), -1) << "the connection is gone";
    // A handle can be disconnected once; the second try is an error.
    EXPECT_EQ(api().DisconnectOPC(c), -1);
}

TEST_F(Peer, ReadsTheBoxFlagAndTheThirtyTwoDataChannelsInOneCall)
{
    int32_t c = api().ConnectOPC("", server_.url().c_str(), -1);
    ASSERT_GT(c, 0) << api().lastError();
    int32_t g = api().AddOPCGroup(c, "", nullptr, nullptr);
    // The flag takes index 0, so channel n is found at n + 1 in handles and in the arrays read
    // later.
    std::vector<int32_t> handles{api().AddOPCItem(c, g, "ns=1;s=Line1.DTR")};
    // 32 different characters, one for each channel, so that swapped or shifted channels change
    // the spelled text.
    const std::string reading = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    for (int n = 0; n < 32; ++n) {
        handles.push_back(api().AddOPCItem(c, g, ("ns=1;s=Line1.Data[" + std::to_string(n) + "]").c_str()));
        ASSERT_GT(handles.back(), 0) << api().lastError();
        // A channel holds a character code as a decimal number: '0' goes into Data[0] as "48" and
        // 'V' into Data[31] as "86".
        WTVariant w = text(std::to_string(static_cast<int>(reading[n])).c_str());
        ASSERT_EQ(api().WriteOPCItem(c, g, handles.back(), &w, 0), 0) << api().lastError();
    }
    WTVariant one = text("1");
    ASSERT_EQ(api().WriteOPCItem(c, g, handles[0], &one, 0), 0);

    std::vector<WTVariant> values(handles.size());
    std::vector<int32_t> qualities(handles.size());
    // Filled with 1 so that the zeros checked below must have been written by the call.
    std::vector<uint32_t> statuses(handles.size(), 1);
    ASSERT_EQ(api().ReadOPCItems(c, g, static_cast<int32_t>(handles.size()), handles.data(), values.data(), nullptr,
                                 qualities.data(), statuses.data()),
              0)
        << api().lastError();
    EXPECT_STREQ(values[0].text, "1");
    std::string spelled;
    for (size_t k = 1; k < values.size(); ++k) {
        spelled += static_cast<char>(std::stoi(values[k].text));
        EXPECT_EQ(qualities[k], 192);
        EXPECT_EQ(statuses[k], 0u);
    }
    EXPECT_EQ(spelled, reading);

    // One unknown handle fails the whole call before anything is sent.
    handles.push_back(9999);
    // The count passed is now 34, and the values array must have room for as many.
    values.resize(handles.size());
    EXPECT_EQ(api().ReadOPCItems(c, g, static_cast<int32_t>(handles.size()), handles.data(), values.data(), nullptr,
                                 nullptr, nullptr),
              -1);
    EXPECT_EQ(api().DisconnectOPC(c), 0);
}

TEST(PeerLost, FrozenServerFailsTheCallWithinTheTimeOutAndTheNextOneReconnects)
{
    if (std::string why = PlcServer::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    const Api &api = Api::get();
    PlcServer server;
    std::string log;
    ASSERT_TRUE(server.start({}, 0, &log)) << log;
    int32_t c = api.ConnectOPC("", server.url().c_str(), -1);
    ASSERT_GT(c, 0) << api.lastError();
    int32_t g = api.AddOPCGroup(c, "", nullptr, nullptr);
    int32_t h = api.AddOPCItem(c, g, "Line1/DTR");
    ASSERT_GT(h, 0) << api.lastError();
    // Shortened only now, so that connecting and adding the item still run under the earlier
    // time-out.
    ASSERT_EQ(api.SetOPCTimeout(c, 300), 0);

    server.freeze();
    WTVariant v;
    EXPECT_EQ(api.ReadOPCItem(c, g, h, &v, nullptr, nullptr), -1);
    EXPECT_EQ(api.GetOPCLastError(nullptr, 0), kBadTimeout) << api.lastError();
    server.thaw();

    // The next read has to reconnect first, which may take longer than 300 ms.
    ASSERT_EQ(api.SetOPCTimeout(c, 10000), 0);
    // The handles from before the freeze are used again; the caller adds nothing anew.
    EXPECT_EQ(api.ReadOPCItem(c, g, h, &v, nullptr, nullptr), 0) << api.lastError();
    EXPECT_STREQ(v.text, "0");
    EXPECT_EQ(api.DisconnectOPC(c), 0);
}

TEST(PeerLost, StoppedServerFailsTheNextCallAndItemsSurviveItsReturn)
{
    if (std::string why = PlcServer::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    const Api &api = Api::get();
    PlcServer server;
    std::string log;
    ASSERT_TRUE(server.start({}, 0, &log)) << log;
    // Kept for the restart: the client knows just the URL it connected to, so the server must
    // return on the same port.
    const int port = server.port();
    int32_t c = api.ConnectOPC("", server.url().c_str(), -1);
    ASSERT_GT(c, 0) << api.lastError();
    int32_t g = api.AddOPCGroup(c, "", nullptr, nullptr);
    int32_t dsr = api.AddOPCItem(c, g, "ns=1;s=Line1.DSR");
    ASSERT_GT(dsr, 0) << api.lastError();

    server.stop();
    WTVariant one = text("1"), v;
    EXPECT_EQ(api.WriteOPCItem(c, g, dsr, &one, 0), -1);
    EXPECT_NE(api.GetOPCLastError(nullptr, 0), 0u);
    // A second call while the server is away must fail as well and still leave the item usable
    // after the return.
    EXPECT_EQ(api.ReadOPCItem(c, g, dsr, &v, nullptr, nullptr), -1) << "still away";

    ASSERT_TRUE(server.start({}, port, &log)) << log;
    EXPECT_EQ(api.WriteOPCItem(c, g, dsr, &one, 0), 0) << api.lastError();
    EXPECT_EQ(api.ReadOPCItem(c, g, dsr, &v, nullptr, nullptr), 0) << api.lastError();
    EXPECT_STREQ(v.text, "1");
    EXPECT_EQ(api.DisconnectOPC(c), 0);
}

TEST(PeerChannel, TokenIsRenewedWhenThreeQuartersOfItsLifetimeHavePassed)
{
    if (std::string why = PlcServer::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    PlcServer server;
    std::string log;
    ASSERT_TRUE(server.start({}, 0, &log)) << log;

    wtc::Clock::time_point now = wtc::Clock::now();
    wtc::ClientOptions options;
    // The client reads the time through this reference, so assigning to now moves its clock
    // without any waiting. now is declared before the client and outlives it.
    options.clock = [&now] { return now; };
    // Three quarters of 60 s is 45 s. The test asks renewalDue() instead of computing this, as a
    // server may grant another lifetime than the one requested.
    options.channelLifetimeMs = 60'000;
    wtc::Client client(options);
    client.connect(server.url());
    const uint32_t first = client.tokenId();
    wtc::ReadItem dtr{wtc::NodeId::str("Line1.DTR", 1)};

    // One millisecond early keeps the token; the exact due time, tried next, already renews it.
    now = client.renewalDue() - std::chrono::milliseconds(1);
    client.read(std::span(&dtr, 1));
    EXPECT_EQ(client.tokenId(), first) << "not yet due";

    now = client.renewalDue();
    std::vector<wtc::DataValue> got = client.read(std::span(&dtr, 1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(wtc::status::isBad(got[0].status));
    EXPECT_NE(client.tokenId(), first) << "renewed before the read";
    EXPECT_GT(client.renewalDue(), now);
    client.disconnect();
}

// The simulator plays the controller's side of the handshake for the
// station tests and the demo: a box per line of its file, each presented
// once the station is ready and taken back when the station acknowledges.
TEST(PeerHandshake, SimulatorPresentsEachBoxOnceTheStationIsReady)
{
    if (std::string why = PlcServer::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    const Api &api = Api::get();
    char boxes[] = "/tmp/kaldo-opc-boxes.XXXXXX";
    // mkstemp writes the final name over the X's, so boxes must be a writable array. The file is
    // then opened again by name.
    int fd = ::mkstemp(boxes);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The first reading fills all 32 channels and the second just three, so leftovers of the first
    // would show up in the second.
    const std::vector<std::string> readings{"00001002003004005006007008009010", "ABC"};
    {
        // The inner block closes the stream, so the lines are on file before a server is given its
        // name.
        std::ofstream out(boxes);
        for (const std::string &r : readings)
            out << r << "\n";
    }
    for (const char *flagType : {"Int32", "Boolean"}) {
        SCOPED_TRACE(flagType);
        PlcServer server;
        std::string log;
        ASSERT_TRUE(server.start({"--boxes", boxes, "--flag-type", flagType}, 0, &log)) << log;
        int32_t c = api.ConnectOPC("", server.url().c_str(), -1);
        ASSERT_GT(c, 0) << api.lastError();
        int32_t g = api.AddOPCGroup(c, "", nullptr, nullptr);
        int32_t dsr = api.AddOPCItem(c, g, "Line1/DSR");
        std::vector<int32_t> cycle{api.AddOPCItem(c, g, "Line1/DTR")};
        for (int n = 0; n < 32; ++n)
            cycle.push_back(api.AddOPCItem(c, g, ("Line1/Data[" + std::to_string(n) + "]").c_str()));
        WTVariant one = text("1"), zero = text("0");
        std::vector<WTVariant> v(cycle.size());

        // Not ready: no box is presented.
        ASSERT_EQ(api.ReadOPCItem(c, g, cycle[0], &v[0], nullptr, nullptr), 0) << api.lastError();
        EXPECT_STREQ(v[0].text, "0");

        for (const std::string &expected : readings) {
            ASSERT_EQ(api.WriteOPCItem(c, g, dsr, &one, 0), 0) << api.lastError();
            // The simulator looks at the flags every 20 ms; this bounds the wait only.
            for (int k = 0; k < 500; ++k) {
                // Flag and channels come from the same call, so once the flag is "1" the box's
                // channels are already in v. 500 rounds with 10 ms pauses give up after 5 s plus
                // the time of the reads.
                ASSERT_EQ(api.ReadOPCItems(c, g, static_cast<int32_t>(cycle.size()), cycle.data(), v.data(), nullptr,
                                           nullptr, nullptr),
                          0)
                    << api.lastError();
                if (std::strcmp(v[0].text, "1") == 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_STREQ(v[0].text, "1") << "no box presented";
            std::string reading;
            // Empty channels are skipped, since std::stoi throws on an empty text.
            for (size_t k = 1; k < v.size(); ++k)
                if (v[k].text[0] != '\0')
                    reading += static_cast<char>(std::stoi(v[k].text));
            EXPECT_EQ(reading, expected) << "channels past the string's end are empty";
            // DSR drops before DTR is cleared. In the other order DSR would be 1 with DTR at 0 for
            // a moment, and the station would look ready for another box.
            ASSERT_EQ(api.WriteOPCItem(c, g, dsr, &zero, 0), 0);
            ASSERT_EQ(api.WriteOPCItem(c, g, cycle[0], &zero, 0), 0);
        }
        EXPECT_EQ(api.DisconnectOPC(c), 0);
    }
    std::remove(boxes);
}

TEST(PeerChannel, BrowsesOnWithContinuationPointsAndResolvesPaths)
{
    if (std::string why = PlcServer::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    PlcServer server;
    std::string log;
    ASSERT_TRUE(server.start({"--test-items"}, 0, &log)) << log;

    wtc::ClientOptions options;
    options.referencesPerBrowse = 7;   // the 150 variables of one folder take 22 answers
    wtc::Client client(options);
    client.connect(server.url());
    std::vector<wtc::NodeId> all = client.listVariables(10'000);
    EXPECT_EQ(all.size(), 2u + 32 + 5 + 150);
    // 40 is no multiple of 7, so the limit has to hold even when it does not coincide with full
    // answers.
    EXPECT_EQ(client.listVariables(40).size(), 40u) << "cut at the limit";

    const std::pair<const char *, const char *> paths[] = {
        {"Line1/Test/Many/V149", "ns=1;s=Line1.Test.Many.V149"},
        {"/1:Line1/Data[31]", "ns=1;s=Line1.Data[31]"},
        {"Line1//DTR", "ns=1;s=Line1.DTR"},
    };
    // A leading slash, an empty step and a left-out namespace index make no difference to the node
    // found.
    for (auto [path, id] : paths)
        EXPECT_EQ(wtc::nodeIdText(client.resolve(path)), id) << path;
    // "/" contains no step to follow, and q is not one of the OPC UA identifier types i, s, g and
    // b. The client class throws where the module's functions return -1.
    EXPECT_THROW(client.resolve("/"), wtc::Failure);
    EXPECT_THROW(client.resolve("ns=1;q=Line1"), wtc::Failure);
    client.disconnect();
}

}  // namespace
