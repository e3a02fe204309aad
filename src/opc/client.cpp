#include "client.h"

#include <algorithm>
#include <random>
#include <set>

namespace wtc {

namespace {

// How many nodes go into one Browse request, and how many BrowseNext
// rounds a server may ask for before the client gives up on it.
constexpr size_t kNodesPerBrowse = 64;
constexpr int kMaxBrowseNextRounds = 1000;
constexpr int kMaxBrowseDepth = 16;
constexpr int64_t kUnixEpochAsDateTime = 116444736000000000LL;

// Failures after which the connection is of no use: the answer could not
// be read, or the server no longer knows the channel or the session (it
// closed or forgot them). The next call connects again.
bool endsTheConnection(const Failure &f)
{
    switch (f.code()) {
    case status::BadDecodingError:
    case status::BadEncodingLimitsExceeded:
    case status::BadSecureChannelIdInvalid:
    case status::BadSessionIdInvalid:
    case status::BadSessionClosed:
    case status::BadSessionNotActivated:
    case status::BadSecureChannelClosed:
    case status::BadSecureChannelTokenUnknown: return true;
    default: return false;
    }
}

std::string hex(uint32_t code)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", code);
    return buf;
}

}  // namespace

int64_t utcNow()
{
    using namespace std::chrono;
    auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return since * 10 + kUnixEpochAsDateTime;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

Client::~Client()
{
    disconnect();
}

void Client::drop(const Failure &f)
{
    transport_.reset();
    throw f;
}

RequestHeader Client::header()
{
    RequestHeader h;
    h.authenticationToken = authenticationToken_;
    h.timestamp = utcNow();
    h.requestHandle = requestHandle_++;
    h.timeoutHint = static_cast<uint32_t>(options_.timeout.count());
    return h;
}

Bytes Client::receiveChunk(Clock::time_point deadline)
{
    Bytes chunk(kHeaderSize);
    transport_->receive(chunk, deadline);
    ChunkHeader h = decodeChunkHeader(chunk);
    if (h.size > options_.limits.receiveBufferSize)
        throw Failure(status::BadTcpMessageTooLarge,
                      "the server sent a chunk of " + std::to_string(h.size) + " bytes, larger than agreed");
    chunk.resize(h.size);
    transport_->receive(std::span(chunk).subspan(kHeaderSize), deadline);
    if (h.is("ERR"))
        throw decodeErrorMessage(std::span<const uint8_t>(chunk).subspan(kHeaderSize));
    return chunk;
}

void Client::sendChunks(const char *type, std::span<const uint8_t> body, uint32_t requestId,
                        Clock::time_point deadline)
{
    uint32_t maxChunk = std::min(peer_.receiveBufferSize, options_.limits.sendBufferSize);
    for (const Bytes &chunk : encodeSecureChunks(type, token_.channelId, token_.tokenId, &sequence_, requestId,
                                                 body, maxChunk))
        transport_->send(chunk, deadline);
}

Bytes Client::receiveMessage(uint32_t requestId, Clock::time_point deadline)
{
    Bytes message;
    for (;;) {
        Bytes raw = receiveChunk(deadline);
        SecureChunk c = decodeSecureChunk(raw);
        if (c.header.is("CLO"))
            throw Failure(status::BadConnectionClosed, "the server closed the channel");
        if (c.header.is("OPN") && c.securityPolicy != kSecurityPolicyNone)
            decodingFailure("channel opened with another security policy");
        if (token_.channelId != 0 && c.channelId != token_.channelId)
            decodingFailure("message of another channel");
        if (c.requestId != requestId)
            decodingFailure("answer to another request");
        if (c.header.chunk == 'A') {
            Reader r(c.body);
            uint32_t code = r.u32();
            throw Failure(status::isBad(code) ? code : status::BadCommunicationError,
                          "the server aborted its answer: " + r.string());
        }
        if (message.size() + c.body.size() > options_.limits.maxMessageSize)
            throw Failure(status::BadTcpMessageTooLarge, "the server's answer exceeds the agreed message size");
        message.insert(message.end(), c.body.begin(), c.body.end());
        if (c.header.chunk == 'F')
            return message;
    }
}

Bytes Client::call(Bytes request)
{
    if (!transport_)
        throw Failure(status::BadNotConnected, "not connected to the OPC server");
    if (peer_.maxMessageSize != 0 && request.size() > peer_.maxMessageSize)
        throw Failure(status::BadEncodingLimitsExceeded, "request larger than the server accepts");
    renewIfDue();
    const auto deadline = Clock::now() + options_.timeout;
    const uint32_t id = requestId_++;
    try {
        sendChunks("MSG", request, id, deadline);
        Bytes response = receiveMessage(id, deadline);
        lastUse_ = options_.clock();
        return response;
    } catch (const Failure &f) {
        drop(f);
    }
}

template <typename Decode>
auto Client::service(Bytes request, Decode decode)
{
    Bytes response = call(std::move(request));
    Reader r(response);
    try {
        return decode(r);
    } catch (const Failure &f) {
        if (endsTheConnection(f))
            drop(f);
        throw;
    }
}

void Client::openChannel(bool renew)
{
    const auto deadline = Clock::now() + options_.timeout;
    const uint32_t id = requestId_++;
    try {
        Bytes body = encodeOpenSecureChannel(header(), renew, options_.channelLifetimeMs);
        sendChunks("OPN", body, id, deadline);
        Bytes response = receiveMessage(id, deadline);
        Reader r(response);
        ChannelToken t = decodeOpenSecureChannelResponse(r);
        if (renew && t.channelId != token_.channelId)
            decodingFailure("renewal answered for another channel");
        token_ = t;
        uint32_t lifetime = t.revisedLifetime != 0 ? t.revisedLifetime : options_.channelLifetimeMs;
        renewAt_ = options_.clock() + std::chrono::milliseconds(lifetime / 4 * 3);
    } catch (const Failure &f) {
        drop(f);
    }
}

void Client::renewIfDue()
{
    if (transport_ && options_.clock() >= renewAt_)
        openChannel(true);
}

void Client::connect(const std::string &endpointUrl)
{
    disconnect();
    Endpoint endpoint;
    if (!parseEndpointUrl(endpointUrl, endpoint))
        throw Failure(status::BadTcpEndpointUrlInvalid, "not an opc.tcp:// endpoint URL: \"" + endpointUrl + "\"");
    const auto deadline = Clock::now() + options_.timeout;
    transport_ = options_.connectTransport(endpoint, deadline);
    url_ = endpointUrl;
    token_ = {};
    authenticationToken_ = {};
    sequence_ = 1;
    try {
        transport_->send(encodeHello(options_.limits, endpointUrl), deadline);
        Bytes ack = receiveChunk(deadline);
        if (!decodeChunkHeader(std::span(ack).first(kHeaderSize)).is("ACK"))
            decodingFailure("the server did not acknowledge the hello");
        peer_ = decodeAcknowledge(std::span<const uint8_t>(ack).subspan(kHeaderSize));
    } catch (const Failure &f) {
        drop(f);
    }
    openChannel(false);

    // A channel without a session is closed again: connected() means a
    // session is there.
    Bytes nonce(32);
    std::random_device rd;
    for (uint8_t &b : nonce)
        b = static_cast<uint8_t>(rd());
    try {
        SessionCreated created = service(
            encodeCreateSession(header(), endpointUrl, "kaldo station", nonce, options_.sessionTimeoutMs,
                                options_.limits.maxMessageSize),
            [](Reader &r) { return decodeCreateSessionResponse(r); });
        authenticationToken_ = created.authenticationToken;
        sessionTimeoutMs_ =
            created.revisedSessionTimeout > 0 ? created.revisedSessionTimeout : options_.sessionTimeoutMs;
        const std::string policy = created.anonymousPolicyId.empty() ? "anonymous" : created.anonymousPolicyId;
        service(encodeActivateSession(header(), policy), [](Reader &r) { decodeActivateSessionResponse(r); });
    } catch (const Failure &f) {
        disconnect();
        throw Failure(f.code(), std::string("no anonymous session: ") + f.what() + " (" + hex(f.code()) + ")");
    }
}

void Client::disconnect() noexcept
{
    if (transport_ && !authenticationToken_.isNull()) {
        try {
            service(encodeCloseSession(header()),
                    [](Reader &r) { decodeResponseStart(r, encoding::CloseSessionResponse); });
        } catch (...) {
        }
    }
    if (transport_) {
        try {
            sendChunks("CLO", encodeCloseSecureChannel(header()), requestId_++, Clock::now() + options_.timeout);
        } catch (...) {
        }
    }
    transport_.reset();
    authenticationToken_ = {};
}

std::vector<BrowseResult> Client::browse(std::span<const NodeId> nodes, uint32_t nodeClassMask)
{
    if (nodes.empty())
        return {};
    std::vector<BrowseResult> results = service(encodeBrowse(header(), nodes, nodeClassMask, options_.referencesPerBrowse), [&](Reader &r) {
        return decodeBrowseResponse(r, nodes.size());
    });
    for (int round = 0;; ++round) {
        std::vector<std::string> points;
        std::vector<size_t> owners;
        for (size_t k = 0; k < results.size(); ++k)
            if (!results[k].continuationPoint.empty()) {
                points.push_back(std::move(results[k].continuationPoint));
                results[k].continuationPoint.clear();
                owners.push_back(k);
            }
        if (points.empty())
            return results;
        const bool giveUp = round >= kMaxBrowseNextRounds;
        std::vector<BrowseResult> more = service(encodeBrowseNext(header(), points, giveUp), [&](Reader &r) {
            return decodeBrowseResponse(r, points.size(), encoding::BrowseNextResponse);
        });
        if (giveUp)
            throw Failure(status::BadEncodingLimitsExceeded, "the server's browse does not end");
        for (size_t k = 0; k < more.size(); ++k) {
            BrowseResult &into = results[owners[k]];
            into.status = more[k].status;
            into.continuationPoint = std::move(more[k].continuationPoint);
            for (ReferenceEntry &e : more[k].references)
                into.references.push_back(std::move(e));
        }
    }
}

std::vector<DataValue> Client::read(std::span<const ReadItem> items)
{
    if (items.empty())
        return {};
    return service(encodeRead(header(), items), [&](Reader &r) { return decodeReadResponse(r, items.size()); });
}

std::vector<uint32_t> Client::write(std::span<const WriteItem> items)
{
    if (items.empty())
        return {};
    return service(encodeWrite(header(), items), [&](Reader &r) { return decodeWriteResponse(r, items.size()); });
}

NodeId Client::resolve(std::string_view itemName)
{
    NodeId id;
    if (parseNodeId(itemName, id))
        return id;
    if (itemName.starts_with("ns=") || itemName.starts_with("i=") || itemName.starts_with("s=") ||
        itemName.starts_with("g=") || itemName.starts_with("b="))
        throw Failure(status::BadNodeIdInvalid, "malformed node id \"" + std::string(itemName) + "\"");

    NodeId current = NodeId::num(ids::ObjectsFolder);
    std::string_view rest = itemName;
    bool any = false;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty())
            continue;
        any = true;
        // "1:Name" pins the namespace; a plain name matches in any namespace.
        int ns = -1;
        if (auto colon = segment.find(':'); colon != std::string_view::npos && colon > 0) {
            std::string_view digits = segment.substr(0, colon);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                digits.size() <= 5) {
                ns = std::stoi(std::string(digits));
                segment.remove_prefix(colon + 1);
            }
        }
        std::vector<BrowseResult> found = browse(std::span(&current, 1));
        const ReferenceEntry *match = nullptr;
        for (const ReferenceEntry &e : found.front().references)
            if (e.nodeId.local() && e.browseName.name == segment && (ns < 0 || e.browseName.ns == ns)) {
                match = &e;
                break;
            }
        if (match == nullptr)
            throw Failure(status::BadNoMatch, "no item \"" + std::string(itemName) + "\" on the server (\"" +
                                                  std::string(segment) + "\" not found)");
        current = match->nodeId.id;
    }
    if (!any)
        throw Failure(status::BadBrowseNameInvalid, "empty item name");
    return current;
}

std::vector<NodeId> Client::listVariables(size_t maxItems)
{
    std::vector<NodeId> variables;
    std::set<std::pair<uint16_t, std::string>> seen;
    auto firstVisit = [&seen](const NodeId &id) {
        return seen.insert({id.ns, nodeIdText(id)}).second;
    };
    std::vector<NodeId> level{NodeId::num(ids::ObjectsFolder)};
    firstVisit(level.front());
    for (int depth = 0; depth < kMaxBrowseDepth && !level.empty() && variables.size() < maxItems; ++depth) {
        std::vector<NodeId> next;
        for (size_t at = 0; at < level.size() && variables.size() < maxItems; at += kNodesPerBrowse) {
            auto batch = std::span(level).subspan(at, std::min(kNodesPerBrowse, level.size() - at));
            for (const BrowseResult &result : browse(batch, ids::NodeClassObject | ids::NodeClassVariable)) {
                for (const ReferenceEntry &e : result.references) {
                    if (!e.nodeId.local() || e.nodeId.id.ns == 0 || !firstVisit(e.nodeId.id))
                        continue;
                    if (e.nodeClass == ids::NodeClassVariable && variables.size() < maxItems)
                        variables.push_back(e.nodeId.id);
                    else if (e.nodeClass == ids::NodeClassObject)
                        next.push_back(e.nodeId.id);
                }
            }
        }
        level = std::move(next);
    }
    return variables;
}

void Client::keepAlive()
{
    if (!transport_)
        return;
    renewIfDue();
    auto idle = std::chrono::duration<double, std::milli>(options_.clock() - lastUse_).count();
    if (idle > sessionTimeoutMs_ / 3) {
        ReadItem state{NodeId::num(ids::ServerStatusState), ids::AttributeValue};
        read(std::span(&state, 1));
    }
}

}  // namespace wtc
