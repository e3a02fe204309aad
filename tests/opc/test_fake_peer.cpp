// Servers that misbehave on purpose: a fake one that answers the hello
// with a cut, oversized, foreign or absent message, and a relay in front of
// the real server that spoils one answer in the middle of a session. Every
// such call fails with -1 and a status code; none hangs or crashes, and
// the next call on a spoiled session connects again.
#include "support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace opctest;

namespace {

// Compared with the number GetOPCLastError() returns. In an OPC UA status the top two bits 10 mean
// Bad, and the reason is in the upper half of the word.
constexpr uint32_t kBadDecodingError = 0x80070000;
constexpr uint32_t kBadTimeout = 0x800A0000;
constexpr uint32_t kBadTcpMessageTooLarge = 0x80800000;
constexpr uint32_t kBadConnectionClosed = 0x80AE0000;
constexpr uint32_t kBadTcpEndpointUrlInvalid = 0x80830000;
constexpr uint32_t kBadSessionIdInvalid = 0x80250000;
constexpr uint32_t kBadTooManyOperations = 0x80100000;

// Appends the lowest byte first, as OPC UA requires, whatever the host's byte order: 0x80250000
// becomes 00 00 25 80.
void putU32(std::string &out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out += static_cast<char>(v >> (8 * k));
}

uint32_t getU32(const char *p)
{
    uint32_t v = 0;
    // The cast to an unsigned byte keeps a value of 0x80 or more from being sign-extended over the
    // bytes already gathered.
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | static_cast<uint8_t>(p[k]);
    return v;
}

void sendAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error; without it SIGPIPE would end the whole test program.
        // Such an error just ends the sending, since a client that left early is normal here.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Reads one whole message (header and body) from a client; "" at the end.
std::string readMessage(int fd)
{
    // MSG_WAITALL makes recv wait for the full count, so a shorter result means that the
    // connection ended or failed.
    std::string m(8, '\0');
    if (::recv(fd, m.data(), 8, MSG_WAITALL) != 8)
        return {};
    uint32_t size = getU32(m.data() + 4);
    // The size counts its own 8-byte header, so less is impossible, and the cap of 1 MiB bounds
    // the buffer allocated below.
    if (size < 8 || size > (1u << 20))
        return {};
    m.resize(size);
    if (size > 8 && ::recv(fd, m.data() + 8, size - 8, MSG_WAITALL) != static_cast<ssize_t>(size - 8))
        return {};
    return m;
}

// Frames a body with the type letters and its size. A nonzero claimedSize replaces the true size
// in the header, so a test can announce more than it sends.
std::string message(const char *typeAndChunk, const std::string &body, uint32_t claimedSize = 0)
{
    std::string m(typeAndChunk, 4);
    putU32(m, claimedSize ? claimedSize : static_cast<uint32_t>(8 + body.size()));
    return m + body;
}

// A TCP listener on loopback that runs `serve` for every connection on a
// thread of its own; stopped and joined by its destructor.
class Listener {
public:
    explicit Listener(std::function<void(int fd)> serve) : serve_(std::move(serve))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last: the socket already listens and port_ is set, so url() is valid and a
        // client can connect as soon as the constructor returns.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~Listener()
    {
        // The order matters. Once the acceptor is joined nobody adds to handlers_, so it can be
        // walked without a lock; the listening socket is closed when no thread uses it any more.
        // The joins wait for serve_ to return, so a serve function must end by itself or watch
        // stopping().
        stop_ = true;
        acceptor_.join();
        for (std::thread &t : handlers_)
            t.join();
        ::close(fd_);
    }
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }
    bool stopping() const { return stop_; }
    int accepted() const { return accepted_; }

private:
    void acceptLoop()
    {
        while (!stop_) {
            // Waits at most 50 ms at a time, so that stop_ is noticed; a blocking accept would
            // hold up the destructor until another client came.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++accepted_;
            // The handler thread owns the client socket and closes it after serve_ returns. For a
            // serve function, returning is therefore the way to hang up.
            handlers_.emplace_back([this, client] {
                serve_(client);
                ::close(client);
            });
        }
    }

    std::function<void(int)> serve_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::vector<std::thread> handlers_;
};

// Same field order as in the protocol: version, receive buffer, send buffer, message limit, chunk
// limit. That is 20 bytes, so the framed message has 28.
std::string acknowledgeBody(uint32_t receive, uint32_t send)
{
    std::string b;
    putU32(b, 0);
    putU32(b, receive);
    putU32(b, send);
    putU32(b, 0);
    putU32(b, 0);
    return b;
}

TEST(FakeServer, AnswersToTheHelloThatAreNoConnection)
{
    const Api &api = Api::get();
    // Short because the silent server costs the whole timeout. It is set to 5000 ms again at the
    // end, since the table and the library are shared with the other tests of this process.
    ASSERT_EQ(api.SetOPCTimeout(0, 500), 0);
    std::string reason;
    {
        std::string r = "no such endpoint";
        // An error body is the status code, the length of the reason and its text: 4 + 4 + 16
        // bytes. One case below keeps 9 of them and adds "abc", so four text bytes follow a length
        // of 16.
        putU32(reason, kBadTcpEndpointUrlInvalid);
        putU32(reason, static_cast<uint32_t>(r.size()));
        reason += r;
    }
    struct Case {
        const char *what;
        std::string answer;   // sent after the hello; then the server waits for the client to leave
        uint32_t code;
    };
    // The cut acknowledge announces 28 bytes, sends 12 and hangs up. The short one is framed
    // correctly, 18 bytes in all, but has only 10 of the 20 body bytes, so the fault shows only
    // when its fields are read.
    const Case cases[] = {
        {"cut acknowledge", message("ACKF", acknowledgeBody(65536, 65536)).substr(0, 12), kBadConnectionClosed},
        {"acknowledge claiming 2 GB", message("ACKF", acknowledgeBody(65536, 65536), 0x7FFFFFF0), kBadTcpMessageTooLarge},
        {"acknowledge shorter than its fields", message("ACKF", acknowledgeBody(65536, 65536).substr(0, 10)), kBadDecodingError},
        {"acknowledge with buffers too small", message("ACKF", acknowledgeBody(100, 100)), kBadDecodingError},
        {"HTTP instead of OPC UA", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", kBadDecodingError},
        {"error message", message("ERRF", reason), kBadTcpEndpointUrlInvalid},
        {"error with a reason longer than itself", message("ERRF", reason.substr(0, 9) + "abc"), kBadDecodingError},
        {"nothing at all", "", kBadTimeout},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Listener fake([&k](int fd) {
            if (readMessage(fd).substr(0, 4) != "HELF")
                return;
            sendAll(fd, k.answer);
            // Only the cut acknowledge is 12 bytes long; a new case of that length would be hung
            // up on as well.
            if (k.answer.size() == 12)
                return;   // the cut one: close at once
            char buf[64];
            pollfd p{fd, POLLIN, 0};
            // Holds the connection open until the client leaves or two seconds pass in silence.
            // The client must thus judge the answer by its content, or run into its own 500 ms
            // timeout, and not merely see a closed connection.
            while (::poll(&p, 1, 2000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
        });
        EXPECT_EQ(api.ConnectOPC("", fake.url().c_str(), -1), -1);
        EXPECT_EQ(api.GetOPCLastError(nullptr, 0), k.code) << api.lastError();
    }
    ASSERT_EQ(api.SetOPCTimeout(0, 5000), 0);
}

TEST(FakeServer, EndpointsThatAreNotThereGiveMinusOne)
{
    const Api &api = Api::get();
    // The only address here that is well formed; it fails because nothing listens there. The
    // others fail as URLs, for example 99999, which is above the largest port, 65535.
    const std::string closedPort = "opc.tcp://127.0.0.1:" + std::to_string(freePort());
    for (const std::string &url : {closedPort, std::string(""), std::string("127.0.0.1:4840"),
                                   std::string("http://127.0.0.1:4840"), std::string("opc.tcp://"),
                                   std::string("opc.tcp://127.0.0.1:99999")}) {
        EXPECT_EQ(api.ConnectOPC("", url.c_str(), -1), -1) << url;
        EXPECT_NE(api.GetOPCLastError(nullptr, 0), 0u) << url;
    }
    EXPECT_EQ(api.ConnectOPC("", nullptr, -1), -1);
}

// Sits between the client and the real server; spoils the next answer to a
// service request (a MSG chunk from the server) in the way asked.
class Relay {
public:
    // Cut and Oversize break the framing of the stream. HugeArray keeps the framing and breaks the
    // body, and the last two are well-formed answers that carry a bad status.
    enum class Spoil { None, Cut, Oversize, HugeArray, SessionGone, Refused };

    explicit Relay(int upstreamPort)
        : upstream_(upstreamPort), listener_([this](int fd) { pump(fd); })
    {
    }
    std::string url() const { return listener_.url(); }
    int connections() const { return listener_.accepted(); }
    void spoilNext(Spoil s) { spoil_ = s; }

private:
    // Serves one client with an upstream connection of its own, which is closed here; the client's
    // socket is closed by the Listener. The loop wakes every 50 ms or sooner, so that it sees the
    // Listener stopping.
    void pump(int client)
    {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(upstream_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(server);
            return;
        }
        // TCP does not keep message borders, so bytes from the server gather here until a whole
        // chunk is present. The other direction needs no such buffer, because it is passed on as
        // it comes.
        std::string fromServer;
        char buf[65536];
        bool open = true;
        while (open && !listener_.stopping()) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents) {
                ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                sendAll(server, std::string(buf, static_cast<size_t>(n)));
            }
            if (p[1].revents) {
                ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                fromServer.append(buf, static_cast<size_t>(n));
                // Forward whole chunks, spoiling one when asked.
                while (fromServer.size() >= 8 && fromServer.size() >= getU32(fromServer.data() + 4)) {
                    size_t size = getU32(fromServer.data() + 4);
                    std::string chunk = fromServer.substr(0, size);
                    fromServer.erase(0, size);
                    // The exchange takes the order and clears it in one step, so one order spoils
                    // one chunk. Acknowledge and OPN chunks leave it pending, and the answers
                    // after a reconnect pass unharmed.
                    Spoil s = chunk.starts_with("MSG") ? spoil_.exchange(Spoil::None) : Spoil::None;
                    if (s == Spoil::Cut) {
                        sendAll(client, chunk.substr(0, chunk.size() / 2));
                        // Ends the outer loop too, so that both sockets close and the client sees
                        // the connection end in the middle of a chunk.
                        open = false;
                        break;
                    }
                    if (s == Spoil::Oversize) {
                        std::string big = chunk.substr(0, 4);
                        // Claims 16 MiB and leaves the connection open, so the client has to
                        // refuse it by the header instead of waiting for the rest.
                        putU32(big, 16u << 20);
                        sendAll(client, big + chunk.substr(8));
                        continue;
                    }
                    if (s == Spoil::HugeArray) {
                        // The results array of a Read answer: after the security and
                        // sequence headers (24 bytes), the 4-byte encoding id and the
                        // response header as node-opcua writes it (24 bytes).
                        std::string huge;
                        putU32(huge, 0x7FFFFFFF);
                        // Four bytes replace four, so the size in the chunk header stays right and
                        // only the count is wrong.
                        chunk.replace(52, 4, huge);
                    }
                    if (s == Spoil::SessionGone || s == Spoil::Refused) {
                        // The same chunk headers around a ServiceFault.
                        std::string body = chunk.substr(8, 16);
                        // The length is given because the literal contains a zero byte, at which a
                        // plain C string would end.
                        body += std::string("\x01\x00\x8D\x01", 4);    // ServiceFault
                        body += std::string(8, '\0');                     // time stamp
                        putU32(body, 0);                                   // request handle
                        putU32(body, s == Spoil::SessionGone ? 0x80250000 : 0x80100000);
                        body += '\0';                                      // no diagnostics
                        putU32(body, 0xFFFFFFFF);                          // no string table
                        body += std::string(3, '\0');                     // no additional header
                        chunk = message("MSGF", body);
                    }
                    sendAll(client, chunk);
                }
            }
        }
        ::close(server);
    }

    int upstream_;
    std::atomic<Spoil> spoil_{Spoil::None};
    // Declared last, so it is built after and destroyed before the members that pump() uses; its
    // destructor joins the pump threads while upstream_ and spoil_ still exist.
    Listener listener_;
};

TEST(FakeServer, SpoiledAnswerInASessionFailsThatCallOnly)
{
    if (std::string why = PlcServer::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    const Api &api = Api::get();
    PlcServer server;
    std::string log;
    ASSERT_TRUE(server.start({}, 0, &log)) << log;
    // Declared after the server, so at the end of the test the relay goes first and its threads
    // never outlive the server object.
    Relay relay(server.port());

    int32_t c = api.ConnectOPC("", relay.url().c_str(), -1);
    ASSERT_GT(c, 0) << api.lastError();
    ASSERT_EQ(api.SetOPCTimeout(c, 2000), 0);
    int32_t g = api.AddOPCGroup(c, "", nullptr, nullptr);
    int32_t h = api.AddOPCItem(c, g, "ns=1;s=Line1.DTR");
    ASSERT_GT(h, 0) << api.lastError();

    // What the client does after each: connect again, or go on with the
    // same session when only the request was refused.
    struct Case {
        Relay::Spoil spoil;
        uint32_t code;
        bool reconnects;
    };
    const Case cases[] = {
        {Relay::Spoil::Cut, kBadConnectionClosed, true},
        {Relay::Spoil::Oversize, kBadTcpMessageTooLarge, true},
        {Relay::Spoil::HugeArray, kBadDecodingError, true},
        {Relay::Spoil::SessionGone, kBadSessionIdInvalid, true},
        {Relay::Spoil::Refused, kBadTooManyOperations, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(static_cast<int>(k.spoil));
        WTVariant v;
        const int before = relay.connections();
        // Ordered only now, once the session is set up, so that it hits the answer to the read
        // below and not one of the calls that open the session or add the item.
        relay.spoilNext(k.spoil);
        EXPECT_EQ(api.ReadOPCItem(c, g, h, &v, nullptr, nullptr), -1);
        EXPECT_EQ(api.GetOPCLastError(nullptr, 0), k.code) << api.lastError();
        // The same handles must go on working after the failure, without a new ConnectOPC or
        // AddOPCItem by the caller.
        EXPECT_EQ(api.ReadOPCItem(c, g, h, &v, nullptr, nullptr), 0) << api.lastError();
        EXPECT_STREQ(v.text, "0");
        // Counts connections through the relay: one more when the client had to reconnect, the
        // same number when the session was still good.
        EXPECT_EQ(relay.connections(), before + (k.reconnects ? 1 : 0));
    }
    EXPECT_EQ(api.DisconnectOPC(c), 0);
}

}  // namespace
