// OPC UA binary encoding: the built-in types this client sends and
// receives, with a writer and a bounds-checked reader.
//
// Pure code: no sockets, no clocks. Every read is checked against the bytes
// that are there; a short, oversized or nonsensical input throws
// wtc::Failure (BadDecodingError or BadEncodingLimitsExceeded) and never
// reads past the buffer or allocates more than the input could hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wtc {

// OPC UA status codes this library reports (top 16 bits carry the code).
namespace status {
inline constexpr uint32_t Good = 0;
inline constexpr uint32_t BadUnexpectedError = 0x80010000;
inline constexpr uint32_t BadInternalError = 0x80020000;
inline constexpr uint32_t BadCommunicationError = 0x80050000;
inline constexpr uint32_t BadEncodingError = 0x80060000;
inline constexpr uint32_t BadDecodingError = 0x80070000;
inline constexpr uint32_t BadEncodingLimitsExceeded = 0x80080000;
inline constexpr uint32_t BadTimeout = 0x800A0000;
inline constexpr uint32_t BadSecureChannelIdInvalid = 0x80220000;
inline constexpr uint32_t BadSessionIdInvalid = 0x80250000;
inline constexpr uint32_t BadSessionClosed = 0x80260000;
inline constexpr uint32_t BadSessionNotActivated = 0x80270000;
inline constexpr uint32_t BadNodeIdInvalid = 0x80330000;
inline constexpr uint32_t BadNodeIdUnknown = 0x80340000;
inline constexpr uint32_t BadBrowseNameInvalid = 0x80600000;
inline constexpr uint32_t BadNoMatch = 0x806F0000;
inline constexpr uint32_t BadTypeMismatch = 0x80740000;
inline constexpr uint32_t BadTcpMessageTooLarge = 0x80800000;
inline constexpr uint32_t BadTcpEndpointUrlInvalid = 0x80830000;
inline constexpr uint32_t BadSecureChannelClosed = 0x80860000;
inline constexpr uint32_t BadSecureChannelTokenUnknown = 0x80870000;
inline constexpr uint32_t BadNotConnected = 0x808A0000;
inline constexpr uint32_t BadInvalidArgument = 0x80AB0000;
inline constexpr uint32_t BadConnectionClosed = 0x80AE0000;

inline constexpr bool isBad(uint32_t s) { return (s & 0x80000000u) != 0; }
inline constexpr bool isUncertain(uint32_t s) { return (s & 0xC0000000u) == 0x40000000u; }
}  // namespace status

// The one error type of the library: an OPC UA status code and a text.
// Caught at the exported functions and turned into their results.
class Failure : public std::runtime_error {
public:
    Failure(uint32_t code, const std::string &text) : std::runtime_error(text), code_(code) {}
    uint32_t code() const noexcept { return code_; }

private:
    uint32_t code_;
};

using Bytes = std::vector<uint8_t>;

// Built-in type ids of the binary encoding (Variant type byte).
enum class Builtin : uint8_t {
    Null = 0, Boolean = 1, SByte, Byte, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double,
    String, DateTime, Guid, ByteString, XmlElement, NodeId, ExpandedNodeId, StatusCode,
    QualifiedName, LocalizedText, ExtensionObject, DataValue, Variant, DiagnosticInfo,
};
inline constexpr uint8_t kLastBuiltin = 25;

struct NodeId {
    enum class Kind : uint8_t { Numeric, String, Guid, Opaque };
    uint16_t ns = 0;
    Kind kind = Kind::Numeric;
    uint32_t numeric = 0;
    std::string bytes;   // String: the text; Guid: 16 bytes as encoded; Opaque: the bytes

    static NodeId num(uint32_t id, uint16_t ns = 0) { return NodeId{ns, Kind::Numeric, id, {}}; }
    static NodeId str(std::string s, uint16_t ns) { return NodeId{ns, Kind::String, 0, std::move(s)}; }
    bool isNull() const { return ns == 0 && kind == Kind::Numeric && numeric == 0; }
    bool operator==(const NodeId &) const = default;
};

struct ExpandedNodeId {
    NodeId id;
    std::string namespaceUri;
    uint32_t serverIndex = 0;
    bool local() const { return namespaceUri.empty() && serverIndex == 0; }
};

struct QualifiedName {
    uint16_t ns = 0;
    std::string name;
};

struct LocalizedText {
    std::string locale;
    std::string text;
};

// A scalar value as the client keeps it. Arrays and matrices are kept as
// their type and element count only: this client reads and writes scalars.
struct Variant {
    Builtin type = Builtin::Null;
    bool array = false;
    int32_t arrayLength = 0;
    int64_t i = 0;        // Boolean, SByte..Int64, DateTime, StatusCode
    uint64_t u = 0;       // UInt64
    double d = 0;         // Float, Double
    std::string s;        // String, ByteString, XmlElement, LocalizedText (text), QualifiedName (name),
                          // Guid and NodeId (as text)

    bool isNull() const { return type == Builtin::Null; }
    bool operator==(const Variant &) const = default;
};

struct DataValue {
    bool hasValue = false;
    Variant value;
    uint32_t status = status::Good;
    int64_t sourceTimestamp = 0;
    int64_t serverTimestamp = 0;
};

// Little-endian writer of the binary encoding.
class Writer {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v);
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float v);
    void f64(double v);
    void raw(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void raw(std::string_view b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void string(std::string_view s);          // Int32 length + bytes
    void nullString() { i32(-1); }
    void nodeId(const NodeId &id);
    void qualifiedName(const QualifiedName &q);
    void localizedText(const LocalizedText &t);
    void variant(const Variant &v);            // scalars only
    void dataValue(const DataValue &v);
    void emptyExtensionObject();

    Bytes &bytes() { return out_; }
    Bytes take() { return std::move(out_); }
    size_t size() const { return out_.size(); }
    void patchU32(size_t at, uint32_t v);

private:
    Bytes out_;
};

// Bounds-checked little-endian reader. Nested structures (Variant in
// DataValue in Variant, DiagnosticInfo in DiagnosticInfo) are limited to
// kMaxDepth levels.
class Reader {
public:
    static constexpr int kMaxDepth = 16;

    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    uint8_t u8();
    bool boolean() { return u8() != 0; }
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64();
    int64_t i64() { return static_cast<int64_t>(u64()); }
    float f32();
    double f64();
    std::span<const uint8_t> raw(size_t n);
    void skip(size_t n) { raw(n); }
    std::string string();                      // null -> empty
    // An array length: -1 (null) gives 0; a length the rest of the input
    // cannot hold with at least minElementSize bytes per element throws.
    size_t arrayLength(size_t minElementSize);

    NodeId nodeId();
    ExpandedNodeId expandedNodeId();
    QualifiedName qualifiedName();
    LocalizedText localizedText();
    Variant variant();
    DataValue dataValue();
    void diagnosticInfo();                     // read and dropped
    void extensionObject(NodeId *typeId = nullptr, std::span<const uint8_t> *body = nullptr);
    void skipArrayOf(void (Reader::*element)());
    std::vector<uint32_t> statusCodes();

    size_t remaining() const { return data_.size() - pos_; }
    size_t position() const { return pos_; }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    void need(size_t n) const;
    NodeId nodeIdBody(uint8_t encoding);
    void builtinValue(Builtin type, Variant *into);   // into == nullptr: skip
    struct Depth {
        explicit Depth(Reader &r);
        ~Depth() { --r_.depth_; }
        Reader &r_;
    };

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    int depth_ = 0;
};

[[noreturn]] void decodingFailure(const char *what);

// Text forms of node ids: "ns=1;s=Line1.DSR", "i=85", "ns=2;g=...", "ns=3;b=...".
std::string nodeIdText(const NodeId &id);
// Parses the text form; false when the text is no node id.
bool parseNodeId(std::string_view text, NodeId &out);

std::string base64(std::string_view bytes);
bool unbase64(std::string_view text, std::string &out);

}  // namespace wtc
