/*
 * Builds and parses the messages of an OPC UA binary client: transport hello and acknowledge,
 * secure-channel chunks, and service requests with their responses. A request encoder returns a
 * bare body, starting with its type id and request header; encodeSecureChunks cuts that body into
 * framed chunks. In the other direction decodeSecureChunk splits one chunk into header fields and
 * body, and the response decoders take a Reader placed at the start of a response body. They call
 * decodeResponseStart first, which throws for a refused request, then read the fields in wire
 * order, as a skipped field would shift all later ones. The only state carried between calls is
 * the caller's sequence counter.
 */
#include "ua_messages.h"

namespace wtc {

namespace {

// Chunks smaller than this are not allowed by the protocol for buffers.
constexpr uint32_t kMinBufferSize = 8192;
// Texts in transport messages (endpoint URL, error reason) are short.
constexpr size_t kMaxTransportText = 4096;

// Accepts transport and secure-conversation types alike, because decodeChunkHeader serves both;
// decodeSecureChunk narrows the choice to OPN, MSG and CLO.
bool knownType(const ChunkHeader &h)
{
    for (const char *t : {"HEL", "ACK", "ERR", "RHE", "OPN", "MSG", "CLO"})
        if (h.is(t))
            return true;
    return false;
}

// Writes the 8 bytes that decodeChunkHeader reads: three type letters, the chunk letter and a
// 32-bit size. The type must therefore have at least three characters.
void startChunk(Writer &w, const char *type, char chunk)
{
    w.u8(static_cast<uint8_t>(type[0]));
    w.u8(static_cast<uint8_t>(type[1]));
    w.u8(static_cast<uint8_t>(type[2]));
    w.u8(static_cast<uint8_t>(chunk));
    w.u32(0);   // size, patched when the chunk is complete
}

// The size field sits at offset 4, after the three type letters and the chunk letter. This holds
// only when the chunk starts at the writer's first byte, so each chunk needs a Writer of its own.
// The size counts the header too.
void finishChunk(Writer &w)
{
    w.patchU32(4, static_cast<uint32_t>(w.size()));
}

// The server identifies the session by the authentication token, which comes from
// decodeCreateSessionResponse. The request handle comes back in the response header, where
// decodeResponseStart hands it to the caller without comparing it.
void requestHeader(Writer &w, const RequestHeader &h)
{
    w.nodeId(h.authenticationToken);
    w.i64(h.timestamp);
    w.u32(h.requestHandle);
    w.u32(0);          // no diagnostics
    w.nullString();    // audit entry
    w.u32(h.timeoutHint);
    w.emptyExtensionObject();
}

void startRequest(Writer &w, uint32_t encodingId, const RequestHeader &h)
{
    w.nodeId(NodeId::num(encodingId));
    requestHeader(w, h);
}

// A string takes at least its 4-byte length, even when null, so 4 is the smallest element size. A
// forged count is thus refused before the loop starts.
void skipStringArray(Reader &r)
{
    size_t n = r.arrayLength(4);
    for (size_t k = 0; k < n; ++k)
        r.string();
}

void skipApplicationDescription(Reader &r)
{
    r.string();            // application uri
    r.string();            // product uri
    r.localizedText();     // application name
    r.i32();               // application type
    r.string();            // gateway server uri
    r.string();            // discovery profile uri
    skipStringArray(r);    // discovery urls
}

void skipDiagnosticInfos(Reader &r)
{
    r.skipArrayOf(&Reader::diagnosticInfo);
}

// Results carry no node id and are matched to the request by position alone. With a different
// count, a value could be credited to the wrong node, so the whole response is rejected.
void expectCount(size_t got, size_t expected)
{
    if (got != expected)
        decodingFailure("result count differs from the request");
}

}  // namespace

ChunkHeader decodeChunkHeader(std::span<const uint8_t> header)
{
    Reader r(header);
    ChunkHeader h;
    for (char &c : h.type)
        c = static_cast<char>(r.u8());
    h.chunk = static_cast<char>(r.u8());
    h.size = r.u32();
    if (!knownType(h))
        decodingFailure("unknown message type");
    if (h.chunk != 'F' && h.chunk != 'C' && h.chunk != 'A')
        decodingFailure("unknown chunk type");
    // The size includes the header, so a smaller one would underflow when a caller subtracts the
    // header to find how much is left to read.
    if (h.size < kHeaderSize)
        decodingFailure("message size smaller than its header");
    return h;
}

// The hello travels outside any secure channel, so it has no channel id or sequence number. With a
// 20-byte URL the size is 8 for the header, 20 for five numbers, 4 for the string length and 20
// for the text: 52.
Bytes encodeHello(const TransportLimits &ours, std::string_view endpointUrl)
{
    if (endpointUrl.size() > kMaxTransportText)
        throw Failure(status::BadTcpEndpointUrlInvalid, "endpoint URL too long");
    Writer w;
    startChunk(w, "HEL", 'F');
    w.u32(0);   // protocol version
    w.u32(ours.receiveBufferSize);
    w.u32(ours.sendBufferSize);
    w.u32(ours.maxMessageSize);
    w.u32(ours.maxChunkCount);
    w.string(endpointUrl);
    finishChunk(w);
    return w.take();
}

// The sizes are given from the server's side: its receive buffer bounds the chunks this client may
// send. The message size and chunk count are not range-checked, since 0 is legal there and means
// no limit.
TransportLimits decodeAcknowledge(std::span<const uint8_t> body)
{
    Reader r(body);
    r.u32();   // protocol version
    TransportLimits l;
    l.receiveBufferSize = r.u32();
    l.sendBufferSize = r.u32();
    l.maxMessageSize = r.u32();
    l.maxChunkCount = r.u32();
    if (l.receiveBufferSize < kMinBufferSize || l.sendBufferSize < kMinBufferSize)
        decodingFailure("acknowledged buffer sizes below the protocol's minimum");
    return l;
}

// Returns the failure instead of throwing it, so the caller decides when to raise it. A malformed
// body still throws a decoding failure from the reader.
Failure decodeErrorMessage(std::span<const uint8_t> body)
{
    Reader r(body);
    uint32_t code = r.u32();
    std::string reason = r.string();
    if (reason.size() > kMaxTransportText)
        reason.resize(kMaxTransportText);
    // An error message must never surface as a success. A code of 0, for example, becomes
    // BadCommunicationError, while a bad code is passed on unchanged.
    if (!status::isBad(code))
        code = status::BadCommunicationError;
    return Failure(code, "server error: " + (reason.empty() ? std::string("(no reason given)") : reason));
}

SecureChunk decodeSecureChunk(std::span<const uint8_t> chunk)
{
    if (chunk.size() < kHeaderSize)
        decodingFailure("chunk shorter than its header");
    SecureChunk c;
    c.header = decodeChunkHeader(chunk.first(kHeaderSize));
    // The span must hold exactly one chunk: trailing bytes would otherwise be taken as part of the
    // body, which is simply whatever remains.
    if (c.header.size != chunk.size())
        decodingFailure("chunk size differs from its header");
    if (!c.header.is("OPN") && !c.header.is("MSG") && !c.header.is("CLO"))
        decodingFailure("not a secure-conversation message");
    Reader r(chunk.subspan(kHeaderSize));
    c.channelId = r.u32();
    // An OPN chunk names its security policy and certificates where the other types carry a token
    // id, since a token exists only once the channel is open.
    if (c.header.is("OPN")) {
        c.securityPolicy = r.string();
        r.string();   // sender certificate
        r.string();   // receiver certificate thumbprint
    } else {
        c.tokenId = r.u32();
    }
    c.sequenceNumber = r.u32();
    c.requestId = r.u32();
    // The body is a view into the caller's buffer, not a copy, so that buffer must outlive its
    // use.
    c.body = r.raw(r.remaining());
    return c;
}

// Splits a body into chunks of at most maxChunkSize bytes, where 0 means no limit. The sequence
// counter belongs to the caller and advances by one per chunk, while all chunks share the request
// id. Both size checks come before the loop, so a refused request uses up no sequence numbers.
std::vector<Bytes> encodeSecureChunks(const char *type, uint32_t channelId, uint32_t tokenId, uint32_t *sequence,
                                      uint32_t requestId, std::span<const uint8_t> body, uint32_t maxChunkSize)
{
    const bool open = type[0] == 'O';
    // Everything in a chunk except the body: header, channel id, then either policy string and two
    // null strings or the token id, then sequence number and request id. For MSG that is 8 + 4 + 4
    // + 8 = 24, so a limit of 8192 leaves room for 8168. The sum must match what the loop writes.
    const size_t overhead = kHeaderSize + 4 + (open ? 4 + sizeof(kSecurityPolicyNone) - 1 + 4 + 4 : 4) + 8;
    size_t room = body.size();
    if (maxChunkSize != 0) {
        if (maxChunkSize <= overhead)
            throw Failure(status::BadEncodingLimitsExceeded, "peer's buffer too small");
        room = maxChunkSize - overhead;
    }
    // An OPN message has to fit in a single chunk, so it is refused here instead of being split.
    if (open && body.size() > room)
        throw Failure(status::BadEncodingLimitsExceeded, "request too large");
    std::vector<Bytes> chunks;
    size_t at = 0;
    // Runs at least once, so an empty body still yields one final chunk. With room for 8168, a
    // body of 10000 bytes gives a 'C' chunk of 8168 and an 'F' chunk of 1832.
    do {
        size_t n = std::min(room, body.size() - at);
        bool last = at + n == body.size();
        Writer w;
        startChunk(w, type, last ? 'F' : 'C');
        w.u32(channelId);
        if (open) {
            w.string(kSecurityPolicyNone);
            w.nullString();
            w.nullString();
        } else {
            w.u32(tokenId);
        }
        w.u32((*sequence)++);
        w.u32(requestId);
        w.raw(body.subspan(at, n));
        finishChunk(w);
        chunks.push_back(w.take());
        at += n;
    } while (at < body.size());
    return chunks;
}

// --- Requests ---------------------------------------------------------------

Bytes encodeOpenSecureChannel(const RequestHeader &h, bool renew, uint32_t requestedLifetimeMs)
{
    Writer w;
    startRequest(w, encoding::OpenSecureChannelRequest, h);
    w.u32(0);              // client protocol version
    // A renewal keeps the channel and asks for a new token; the lifetime is only a wish, and the
    // granted one comes back as revisedLifetime.
    w.i32(renew ? 1 : 0);  // issue or renew
    w.i32(1);              // security mode None
    w.nullString();        // client nonce
    w.u32(requestedLifetimeMs);
    return w.take();
}

Bytes encodeCloseSecureChannel(const RequestHeader &h)
{
    Writer w;
    startRequest(w, encoding::CloseSecureChannelRequest, h);
    return w.take();
}

Bytes encodeCreateSession(const RequestHeader &h, std::string_view endpointUrl, std::string_view sessionName,
                          std::span<const uint8_t> clientNonce, double sessionTimeoutMs, uint32_t maxResponseSize)
{
    Writer w;
    startRequest(w, encoding::CreateSessionRequest, h);
    // Client description.
    w.string("urn:kaldo:WTClient");
    w.string("urn:kaldo:WTClient");
    w.localizedText({{}, "kaldo WTClient"});
    w.i32(1);   // client
    // Gateway server uri and discovery profile uri, in the order skipApplicationDescription reads
    // them.
    w.nullString();
    w.nullString();
    w.i32(0);   // discovery urls
    w.nullString();   // server uri
    w.string(endpointUrl);
    w.string(sessionName);
    // Length and raw bytes together form a byte string. An empty nonce is sent with length 0, not
    // as null.
    w.i32(static_cast<int32_t>(clientNonce.size()));
    w.raw(clientNonce);
    w.nullString();   // client certificate
    w.f64(sessionTimeoutMs);
    w.u32(maxResponseSize);
    return w.take();
}

Bytes encodeActivateSession(const RequestHeader &h, std::string_view anonymousPolicyId)
{
    Writer w;
    startRequest(w, encoding::ActivateSessionRequest, h);
    w.nullString();   // client signature: algorithm
    w.nullString();   //                   signature
    w.i32(0);         // software certificates
    w.i32(0);         // locale ids
    // The token is an extension object whose length precedes its content, so it is built in a
    // separate writer first. A 9-character policy id makes it 13 bytes: 4 for the string length
    // and 9 for the text.
    Writer token;
    token.string(anonymousPolicyId);
    w.nodeId(NodeId::num(encoding::AnonymousIdentityToken));
    // Marks the extension object's body as a byte string.
    w.u8(0x01);
    w.i32(static_cast<int32_t>(token.size()));
    w.raw(token.bytes());
    w.nullString();   // user token signature: algorithm
    w.nullString();   //                       signature
    return w.take();
}

Bytes encodeCloseSession(const RequestHeader &h)
{
    Writer w;
    startRequest(w, encoding::CloseSessionRequest, h);
    w.boolean(true);   // delete subscriptions
    return w.take();
}

Bytes encodeBrowse(const RequestHeader &h, std::span<const NodeId> nodes, uint32_t nodeClassMask,
                   uint32_t maxReferencesPerNode)
{
    Writer w;
    startRequest(w, encoding::BrowseRequest, h);
    w.nodeId(NodeId{});   // view: the whole address space
    w.i64(0);
    w.u32(0);
    w.u32(maxReferencesPerNode);
    w.i32(static_cast<int32_t>(nodes.size()));
    for (const NodeId &n : nodes) {
        w.nodeId(n);
        w.i32(0);   // forward
        w.nodeId(NodeId::num(ids::HierarchicalReferences));
        // Includes subtypes. Without it only references of exactly this abstract type would match,
        // and servers use its subtypes, such as Organizes and HasComponent.
        w.boolean(true);
        w.u32(nodeClassMask);
        w.u32(0x3F);   // every field of the reference
    }
    return w.take();
}

// With release set, the server frees the continuation points and returns no further references;
// otherwise it continues each browse where it stopped.
Bytes encodeBrowseNext(const RequestHeader &h, std::span<const std::string> continuationPoints, bool release)
{
    Writer w;
    startRequest(w, encoding::BrowseNextRequest, h);
    w.boolean(release);
    w.i32(static_cast<int32_t>(continuationPoints.size()));
    for (const std::string &cp : continuationPoints)
        w.string(cp);
    return w.take();
}

Bytes encodeRead(const RequestHeader &h, std::span<const ReadItem> items)
{
    Writer w;
    startRequest(w, encoding::ReadRequest, h);
    w.f64(0);    // max age: a fresh value
    w.i32(2);    // both time stamps
    w.i32(static_cast<int32_t>(items.size()));
    for (const ReadItem &it : items) {
        w.nodeId(it.nodeId);
        w.u32(it.attributeId);
        w.nullString();      // index range
        // Namespace index and the null string after it form one qualified name; left null, it
        // selects the default encoding.
        w.u16(0);            // data encoding
        w.nullString();
    }
    return w.take();
}

// Writes the Value attribute only, with a null index range for the whole value. Items must hold
// scalars, as Writer::variant encodes nothing else.
Bytes encodeWrite(const RequestHeader &h, std::span<const WriteItem> items)
{
    Writer w;
    startRequest(w, encoding::WriteRequest, h);
    w.i32(static_cast<int32_t>(items.size()));
    for (const WriteItem &it : items) {
        w.nodeId(it.nodeId);
        w.u32(ids::AttributeValue);
        w.nullString();
        w.dataValue({true, it.value, status::Good, 0, 0});
    }
    return w.take();
}

// --- Responses --------------------------------------------------------------

ResponseHeader decodeResponseStart(Reader &r, uint32_t expectedEncoding)
{
    NodeId type = r.nodeId();
    ResponseHeader h;
    h.timestamp = r.i64();
    h.requestHandle = r.u32();
    h.serviceResult = r.u32();
    r.diagnosticInfo();
    skipStringArray(r);
    r.extensionObject();
    // Tested before the type check, because a fault has its own type id and would otherwise be
    // reported as a response of another service, losing the server's status. A fault whose result
    // is not bad becomes BadUnexpectedError.
    if (type == NodeId::num(encoding::ServiceFault) || status::isBad(h.serviceResult))
        throw Failure(status::isBad(h.serviceResult) ? h.serviceResult : status::BadUnexpectedError,
                      "the server refused the request");
    if (!(type == NodeId::num(expectedEncoding)))
        decodingFailure("response of another service");
    return h;
}

ChannelToken decodeOpenSecureChannelResponse(Reader &r)
{
    decodeResponseStart(r, encoding::OpenSecureChannelResponse);
    r.u32();   // server protocol version
    ChannelToken t;
    t.channelId = r.u32();
    t.tokenId = r.u32();
    t.createdAt = r.i64();
    t.revisedLifetime = r.u32();
    r.string();   // server nonce
    return t;
}

SessionCreated decodeCreateSessionResponse(Reader &r)
{
    decodeResponseStart(r, encoding::CreateSessionResponse);
    SessionCreated s;
    s.sessionId = r.nodeId();
    s.authenticationToken = r.nodeId();
    s.revisedSessionTimeout = r.f64();
    r.string();   // server nonce
    r.string();   // server certificate
    std::string anyAnonymous;
    // The endpoint list is read to find a policy id for encodeActivateSession.
    size_t endpoints = r.arrayLength(1);
    for (size_t e = 0; e < endpoints; ++e) {
        r.string();   // endpoint url
        skipApplicationDescription(r);
        r.string();   // server certificate
        int32_t mode = r.i32();
        r.string();   // security policy
        size_t tokens = r.arrayLength(1);
        for (size_t t = 0; t < tokens; ++t) {
            std::string policyId = r.string();
            int32_t tokenType = r.i32();
            r.string();
            r.string();
            r.string();
            if (tokenType == 0 && !policyId.empty()) {
                // The first anonymous policy of an endpoint with mode 1 (None) wins, as that is
                // the mode this client opens. If mode 3 offers "a" and a later endpoint with mode
                // 1 offers "b", "b" is used; without the second, the fallback is "a". With no
                // anonymous policy at all the id stays empty.
                if (mode == 1 && s.anonymousPolicyId.empty())
                    s.anonymousPolicyId = policyId;
                if (anyAnonymous.empty())
                    anyAnonymous = policyId;
            }
        }
        r.string();   // transport profile
        r.u8();       // security level
    }
    if (s.anonymousPolicyId.empty())
        s.anonymousPolicyId = anyAnonymous;
    // Each entry is two strings, a certificate and its signature, so at least two 4-byte lengths.
    size_t certs = r.arrayLength(8);
    for (size_t k = 0; k < certs; ++k) {
        r.string();
        r.string();
    }
    r.string();   // signature: algorithm
    r.string();   //            signature
    s.maxRequestMessageSize = r.u32();
    return s;
}

void decodeActivateSessionResponse(Reader &r)
{
    decodeResponseStart(r, encoding::ActivateSessionResponse);
    r.string();   // server nonce
    // A good service result is not enough: one bad entry in the list also fails the activation.
    for (uint32_t result : r.statusCodes())
        if (status::isBad(result))
            throw Failure(result, "the server refused the session");
    skipDiagnosticInfos(r);
}

// Browse and BrowseNext responses share this layout, so the caller passes the encoding id it
// expects.
std::vector<BrowseResult> decodeBrowseResponse(Reader &r, size_t expected, uint32_t encodingId)
{
    decodeResponseStart(r, encodingId);
    // The smallest result is 12 bytes: status, null continuation point and reference count, 4
    // each.
    size_t n = r.arrayLength(12);
    expectCount(n, expected);
    std::vector<BrowseResult> out(n);
    for (BrowseResult &b : out) {
        b.status = r.u32();
        b.continuationPoint = r.string();
        // A lower bound for one reference. It keeps the reserve below in proportion to the input:
        // with 1600 bytes left, more than 100 references are refused.
        size_t refs = r.arrayLength(16);
        b.references.reserve(refs);
        for (size_t k = 0; k < refs; ++k) {
            ReferenceEntry e;
            r.nodeId();      // reference type
            r.boolean();     // forward
            e.nodeId = r.expandedNodeId();
            e.browseName = r.qualifiedName();
            r.localizedText();
            e.nodeClass = r.u32();
            r.expandedNodeId();   // type definition
            b.references.push_back(std::move(e));
        }
    }
    skipDiagnosticInfos(r);
    return out;
}

std::vector<DataValue> decodeReadResponse(Reader &r, size_t expected)
{
    decodeResponseStart(r, encoding::ReadResponse);
    // A data value can shrink to its single mask byte, hence 1.
    size_t n = r.arrayLength(1);
    expectCount(n, expected);
    std::vector<DataValue> out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k)
        out.push_back(r.dataValue());
    skipDiagnosticInfos(r);
    return out;
}

// A bad status for a single item does not throw; it is returned at that item's position for the
// caller to check.
std::vector<uint32_t> decodeWriteResponse(Reader &r, size_t expected)
{
    decodeResponseStart(r, encoding::WriteResponse);
    std::vector<uint32_t> out = r.statusCodes();
    expectCount(out.size(), expected);
    skipDiagnosticInfos(r);
    return out;
}

}  // namespace wtc
