// The messages of the OPC UA binary protocol that this client exchanges:
// transport messages (Hello, Acknowledge, Error), secure-conversation
// chunks with security policy None, and the service requests and
// responses it uses. Pure code, apart from the transport: requests are
// built into byte buffers and responses decoded from them, so every
// decoder here can be fed any bytes (tests, fuzzing).
#pragma once

#include "ua_binary.h"

#include <array>
#include <optional>

namespace wtc {

inline constexpr char kSecurityPolicyNone[] = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Binary encoding ids of the services used.
namespace encoding {
inline constexpr uint32_t ServiceFault = 397;
inline constexpr uint32_t OpenSecureChannelRequest = 446, OpenSecureChannelResponse = 449;
inline constexpr uint32_t CloseSecureChannelRequest = 452;
inline constexpr uint32_t CreateSessionRequest = 461, CreateSessionResponse = 464;
inline constexpr uint32_t ActivateSessionRequest = 467, ActivateSessionResponse = 470;
inline constexpr uint32_t CloseSessionRequest = 473, CloseSessionResponse = 476;
inline constexpr uint32_t BrowseRequest = 527, BrowseResponse = 530;
inline constexpr uint32_t BrowseNextRequest = 533, BrowseNextResponse = 536;
inline constexpr uint32_t ReadRequest = 631, ReadResponse = 634;
inline constexpr uint32_t WriteRequest = 673, WriteResponse = 676;
inline constexpr uint32_t AnonymousIdentityToken = 321;
}  // namespace encoding

// Well-known nodes and attributes.
namespace ids {
inline constexpr uint32_t ObjectsFolder = 85;
inline constexpr uint32_t HierarchicalReferences = 33;
inline constexpr uint32_t ServerStatusState = 2259;
inline constexpr uint32_t AttributeValue = 13;
inline constexpr uint32_t AttributeDataType = 14;
inline constexpr uint32_t NodeClassObject = 1, NodeClassVariable = 2;
}  // namespace ids

// --- Transport messages -------------------------------------------------

inline constexpr size_t kHeaderSize = 8;

struct ChunkHeader {
    std::array<char, 3> type{};   // "HEL", "ACK", "ERR", "OPN", "MSG", "CLO", ...
    char chunk = 'F';             // 'F' final, 'C' intermediate, 'A' abort
    uint32_t size = 0;            // whole chunk, header included

    bool is(const char *t) const { return type[0] == t[0] && type[1] == t[1] && type[2] == t[2]; }
};

// Decodes the 8-byte header; a type or chunk letter this client does not
// know, or a size smaller than the header, throws.
ChunkHeader decodeChunkHeader(std::span<const uint8_t> header);

struct TransportLimits {
    uint32_t receiveBufferSize = 65536;
    uint32_t sendBufferSize = 65536;
    uint32_t maxMessageSize = 4 * 1024 * 1024;
    uint32_t maxChunkCount = 0;
};

Bytes encodeHello(const TransportLimits &ours, std::string_view endpointUrl);
// An ACK body (after the header); limits out of the range the protocol
// allows throw.
TransportLimits decodeAcknowledge(std::span<const uint8_t> body);
// An ERR body: the status code and the reason, as a Failure to throw.
Failure decodeErrorMessage(std::span<const uint8_t> body);

// --- Secure conversation ------------------------------------------------

// One decoded chunk of OPN, MSG or CLO: the security and sequence headers
// and the body (a view into the chunk bytes).
struct SecureChunk {
    ChunkHeader header;
    uint32_t channelId = 0;
    uint32_t tokenId = 0;            // MSG/CLO
    std::string securityPolicy;      // OPN
    uint32_t sequenceNumber = 0;
    uint32_t requestId = 0;
    std::span<const uint8_t> body;
};

SecureChunk decodeSecureChunk(std::span<const uint8_t> chunk);

// Splits a message body into chunks of at most maxChunkSize bytes each
// (0 = no limit), with sequence numbers from *sequence on.
std::vector<Bytes> encodeSecureChunks(const char *type, uint32_t channelId, uint32_t tokenId, uint32_t *sequence,
                                      uint32_t requestId, std::span<const uint8_t> body, uint32_t maxChunkSize);

// --- Services -----------------------------------------------------------

struct RequestHeader {
    NodeId authenticationToken;
    int64_t timestamp = 0;
    uint32_t requestHandle = 0;
    uint32_t timeoutHint = 0;
};

struct ResponseHeader {
    int64_t timestamp = 0;
    uint32_t requestHandle = 0;
    uint32_t serviceResult = status::Good;
};

struct ChannelToken {
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    int64_t createdAt = 0;
    uint32_t revisedLifetime = 0;
};

struct SessionCreated {
    NodeId sessionId;
    NodeId authenticationToken;
    double revisedSessionTimeout = 0;
    std::string anonymousPolicyId;   // from the server's endpoints; empty when none was offered
    uint32_t maxRequestMessageSize = 0;
};

struct ReferenceEntry {
    ExpandedNodeId nodeId;
    QualifiedName browseName;
    uint32_t nodeClass = 0;
};

struct BrowseResult {
    uint32_t status = status::Good;
    std::string continuationPoint;
    std::vector<ReferenceEntry> references;
};

struct ReadItem {
    NodeId nodeId;
    uint32_t attributeId = ids::AttributeValue;
};

struct WriteItem {
    NodeId nodeId;
    Variant value;
};

Bytes encodeOpenSecureChannel(const RequestHeader &h, bool renew, uint32_t requestedLifetimeMs);
Bytes encodeCloseSecureChannel(const RequestHeader &h);
Bytes encodeCreateSession(const RequestHeader &h, std::string_view endpointUrl, std::string_view sessionName,
                          std::span<const uint8_t> clientNonce, double sessionTimeoutMs, uint32_t maxResponseSize);
Bytes encodeActivateSession(const RequestHeader &h, std::string_view anonymousPolicyId);
Bytes encodeCloseSession(const RequestHeader &h);
Bytes encodeBrowse(const RequestHeader &h, std::span<const NodeId> nodes, uint32_t nodeClassMask,
                   uint32_t maxReferencesPerNode);
Bytes encodeBrowseNext(const RequestHeader &h, std::span<const std::string> continuationPoints, bool release);
Bytes encodeRead(const RequestHeader &h, std::span<const ReadItem> items);
Bytes encodeWrite(const RequestHeader &h, std::span<const WriteItem> items);

// Every response starts with its encoding id and a response header. This
// checks both: a ServiceFault, a Bad service result or another response
// than the one expected throws; the reader is left at the first field
// after the header.
ResponseHeader decodeResponseStart(Reader &r, uint32_t expectedEncoding);

ChannelToken decodeOpenSecureChannelResponse(Reader &r);
SessionCreated decodeCreateSessionResponse(Reader &r);
void decodeActivateSessionResponse(Reader &r);
// Browse and BrowseNext responses share their layout.
std::vector<BrowseResult> decodeBrowseResponse(Reader &r, size_t expected,
                                               uint32_t encodingId = encoding::BrowseResponse);
std::vector<DataValue> decodeReadResponse(Reader &r, size_t expected);
std::vector<uint32_t> decodeWriteResponse(Reader &r, size_t expected);

}  // namespace wtc
