// An OPC UA client session over one secure channel (security policy None,
// anonymous user): connection set-up and tear-down, Browse, Read and Write.
//
// Not thread-safe: one thread at a time (the exported functions hold the
// connection's lock around every use). Every request waits at most the
// time-out; a failure of the transport, a time-out or a malformed message
// closes the connection, and every later call fails at once with
// BadNotConnected until connect() is called again. A failure the server
// reports for a request (a ServiceFault, a Bad result) leaves the
// connection as it is.
#pragma once

#include "transport.h"
#include "ua_messages.h"

#include <functional>

namespace wtc {

struct ClientOptions {
    std::chrono::milliseconds timeout{5000};
    // The channel's token is renewed when three quarters of the lifetime
    // the server granted have passed.
    uint32_t channelLifetimeMs = 600'000;
    double sessionTimeoutMs = 120'000;
    // References per node in one Browse answer; the rest comes with
    // BrowseNext.
    uint32_t referencesPerBrowse = 1000;
    TransportLimits limits;
    // Decides when the token is due for renewal; tests move it forward.
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    // Opens the byte transport; tests put a fake peer here.
    std::function<std::unique_ptr<Transport>(const Endpoint &, Clock::time_point)> connectTransport = connectTcp;
};

class Client {
public:
    explicit Client(ClientOptions options = {});
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Hello, OpenSecureChannel, CreateSession, ActivateSession.
    void connect(const std::string &endpointUrl);
    // CloseSession and CloseSecureChannel when connected, then the socket
    // is closed. Never throws.
    void disconnect() noexcept;
    bool connected() const { return transport_ != nullptr; }

    // Browses forward along hierarchical references, following
    // continuation points; one result per node.
    std::vector<BrowseResult> browse(std::span<const NodeId> nodes, uint32_t nodeClassMask = 0);
    std::vector<DataValue> read(std::span<const ReadItem> items);
    std::vector<uint32_t> write(std::span<const WriteItem> items);

    // An item name: a node id ("ns=1;s=Line1.DSR") or a browse path under
    // the Objects folder ("Line1/DSR", a segment may name its namespace:
    // "1:DSR").
    NodeId resolve(std::string_view itemName);
    // The variables below the Objects folder, the server's own (namespace
    // 0) nodes left out, breadth first, at most maxItems.
    std::vector<NodeId> listVariables(size_t maxItems);

    // Renews the channel's token when due and, when the session has been
    // idle for a third of its time-out, reads the server's state to keep
    // it alive.
    void keepAlive();
    Clock::time_point renewalDue() const { return renewAt_; }
    uint32_t tokenId() const { return token_.tokenId; }
    std::chrono::milliseconds timeout() const { return options_.timeout; }
    void setTimeout(std::chrono::milliseconds t) { options_.timeout = t; }

private:
    Bytes call(Bytes request);
    template <typename Decode>
    auto service(Bytes request, Decode decode);
    void openChannel(bool renew);
    void sendChunks(const char *type, std::span<const uint8_t> body, uint32_t requestId, Clock::time_point deadline);
    Bytes receiveMessage(uint32_t requestId, Clock::time_point deadline);
    Bytes receiveChunk(Clock::time_point deadline);
    RequestHeader header();
    void renewIfDue();
    [[noreturn]] void drop(const Failure &f);

    ClientOptions options_;
    std::unique_ptr<Transport> transport_;
    TransportLimits peer_;
    std::string url_;
    ChannelToken token_;
    NodeId authenticationToken_;
    double sessionTimeoutMs_ = 0;
    uint32_t sequence_ = 1;
    uint32_t requestId_ = 1;
    uint32_t requestHandle_ = 1;
    Clock::time_point renewAt_{};
    Clock::time_point lastUse_{};
};

// Current time as an OPC UA DateTime (100 ns since 1601-01-01 UTC).
int64_t utcNow();

}  // namespace wtc
