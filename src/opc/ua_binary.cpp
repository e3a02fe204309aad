/*
 * Turns values into the OPC UA binary encoding and back, and node ids into text and back. Writer
 * appends little-endian bytes to a buffer; Reader walks a position through a received message, and
 * each read passes through need, so nothing is taken from beyond the end. Larger structures are
 * built from the small reads and writes, in the exact order of the wire format, because fields
 * carry no names and one skipped byte would shift all that follow. Whatever the client does not
 * keep is therefore still read past. Malformed input ends in a Failure exception, while the text
 * parsers return false.
 */
#include "ua_binary.h"

#include <array>
#include <charconv>
#include <cstring>

namespace wtc {

// Ends the decoding by throwing and does not return; the callers rely on that and carry on without
// a return of their own after a failed check.
void decodingFailure(const char *what)
{
    throw Failure(status::BadDecodingError, std::string("malformed message: ") + what);
}

// --- Writer -----------------------------------------------------------------

void Writer::u16(uint16_t v)
{
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
}

// Lowest byte first, whatever the byte order of the machine: 0x12345678 goes out as 78 56 34 12.
void Writer::u32(uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        u8(static_cast<uint8_t>(v >> (8 * k)));
}

void Writer::u64(uint64_t v)
{
    for (int k = 0; k < 8; ++k)
        u8(static_cast<uint8_t>(v >> (8 * k)));
}

// The bit pattern is copied, not the number converted: 1.0f goes out as 0x3F800000.
void Writer::f32(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    u32(b);
}

void Writer::f64(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    u64(b);
}

void Writer::string(std::string_view s)
{
    // The length travels as a signed 32-bit number, so a longer text would turn negative. An empty
    // text is sent with length 0, not with the -1 that stands for null.
    if (s.size() > 0x7FFFFFFF)
        throw Failure(status::BadEncodingLimitsExceeded, "text too long to send");
    i32(static_cast<int32_t>(s.size()));
    raw(s);
}

// Overwrites four bytes that were written earlier, in the byte order of u32. The buffer does not
// grow, and at() throws when the place is not there yet.
void Writer::patchU32(size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out_.at(at + k) = static_cast<uint8_t>(v >> (8 * k));
}

void Writer::nodeId(const NodeId &id)
{
    switch (id.kind) {
    case NodeId::Kind::Numeric:
        // The shortest form that holds the id is taken. "i=85" becomes 00 55, "ns=1;i=1000"
        // becomes 01 01 E8 03, and "ns=1;i=70000" needs the full form 02 01 00 70 11 01 00.
        if (id.ns == 0 && id.numeric <= 0xFF) {
            u8(0x00);
            u8(static_cast<uint8_t>(id.numeric));
        } else if (id.ns <= 0xFF && id.numeric <= 0xFFFF) {
            u8(0x01);
            u8(static_cast<uint8_t>(id.ns));
            u16(static_cast<uint16_t>(id.numeric));
        } else {
            u8(0x02);
            u16(id.ns);
            u32(id.numeric);
        }
        return;
    case NodeId::Kind::String:
        u8(0x03);
        u16(id.ns);
        string(id.bytes);
        return;
    case NodeId::Kind::Guid:
        // A GUID goes out without a length, so any other size would shift everything behind it in
        // the message.
        if (id.bytes.size() != 16)
            throw Failure(status::BadNodeIdInvalid, "a GUID node id needs 16 bytes");
        u8(0x04);
        u16(id.ns);
        raw(id.bytes);
        return;
    case NodeId::Kind::Opaque:
        u8(0x05);
        u16(id.ns);
        string(id.bytes);
        return;
    }
}

void Writer::qualifiedName(const QualifiedName &q)
{
    u16(q.ns);
    string(q.name);
}

void Writer::localizedText(const LocalizedText &t)
{
    // The mask announces which parts follow; an empty part is left out altogether instead of being
    // sent as an empty string.
    uint8_t mask = (t.locale.empty() ? 0 : 0x01) | (t.text.empty() ? 0 : 0x02);
    u8(mask);
    if (mask & 0x01)
        string(t.locale);
    if (mask & 0x02)
        string(t.text);
}

void Writer::variant(const Variant &v)
{
    if (v.array)
        throw Failure(status::BadEncodingError, "arrays are not written by this client");
    // The enum values are the type numbers of the wire format, and the array bits stay clear
    // because arrays were refused above. The integers up to Int64 share the field i and are cut to
    // their width: -1 as SByte becomes FF. UInt64 uses u, since its upper half does not fit a
    // signed number.
    u8(static_cast<uint8_t>(v.type));
    switch (v.type) {
    case Builtin::Null: return;
    case Builtin::Boolean: boolean(v.i != 0); return;
    case Builtin::SByte:
    case Builtin::Byte: u8(static_cast<uint8_t>(v.i)); return;
    case Builtin::Int16:
    case Builtin::UInt16: u16(static_cast<uint16_t>(v.i)); return;
    case Builtin::Int32:
    case Builtin::UInt32:
    case Builtin::StatusCode: u32(static_cast<uint32_t>(v.i)); return;
    case Builtin::Int64:
    case Builtin::DateTime: i64(v.i); return;
    case Builtin::UInt64: u64(v.u); return;
    case Builtin::Float: f32(static_cast<float>(v.d)); return;
    case Builtin::Double: f64(v.d); return;
    case Builtin::String:
    case Builtin::ByteString:
    case Builtin::XmlElement: string(v.s); return;
    case Builtin::LocalizedText: localizedText({{}, v.s}); return;
    default:
        throw Failure(status::BadEncodingError, "a value of this type is not written by this client");
    }
}

// Sends at most the value; status and time stamps are not put into the mask, so they do not reach
// the server.
void Writer::dataValue(const DataValue &v)
{
    u8(v.hasValue ? 0x01 : 0x00);
    if (v.hasValue)
        variant(v.value);
}

void Writer::emptyExtensionObject()
{
    // A null type id (00 00) and the encoding "no body" (00): three zero bytes that fill a place
    // where the format demands an extension object.
    nodeId(NodeId{});
    u8(0x00);
}

// --- Reader -----------------------------------------------------------------

Reader::Depth::Depth(Reader &r) : r_(r)
{
    // When a constructor throws, the destructor does not run, so the count must be taken back by
    // hand here. The limit keeps a message of deeply nested values from using up the stack.
    if (++r_.depth_ > kMaxDepth) {
        --r_.depth_;
        throw Failure(status::BadEncodingLimitsExceeded, "malformed message: nesting too deep");
    }
}

void Reader::need(size_t n) const
{
    // Compares with what is left instead of computing pos_ + n, which could wrap around for a huge
    // n. This holds because pos_ never passes the end of the data.
    if (n > data_.size() - pos_)
        decodingFailure("message ends early");
}

uint8_t Reader::u8()
{
    need(1);
    return data_[pos_++];
}

uint16_t Reader::u16()
{
    need(2);
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t Reader::u32()
{
    need(4);
    uint32_t v = 0;
    // Starts at the highest byte, which comes last in the message, and shifts it up as the lower
    // ones join.
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | data_[pos_ + k];
    pos_ += 4;
    return v;
}

uint64_t Reader::u64()
{
    need(8);
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | data_[pos_ + k];
    pos_ += 8;
    return v;
}

float Reader::f32()
{
    uint32_t b = u32();
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

double Reader::f64()
{
    uint64_t b = u64();
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The span points into the message itself, so it is valid only as long as the message's bytes are.
std::span<const uint8_t> Reader::raw(size_t n)
{
    need(n);
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::string Reader::string()
{
    int32_t n = i32();
    if (n < -1)
        decodingFailure("negative text length");
    // Null (-1) and empty (0) both come back as an empty string; callers cannot tell them apart.
    if (n <= 0)
        return {};
    auto b = raw(static_cast<size_t>(n));
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

// Reads an element count and checks it against the bytes that are left, so that a false count
// cannot cause a huge allocation or a long loop. With 100 bytes left and elements of at least 4
// bytes, 25 passes and 26 fails. A null array counts as empty.
size_t Reader::arrayLength(size_t minElementSize)
{
    int32_t n = i32();
    if (n < -1)
        decodingFailure("negative array length");
    if (n <= 0)
        return 0;
    if (static_cast<size_t>(n) > remaining() / (minElementSize ? minElementSize : 1))
        decodingFailure("array longer than the message");
    return static_cast<size_t>(n);
}

NodeId Reader::nodeIdBody(uint8_t encoding)
{
    NodeId id;
    // The two upper bits are flags of the expanded form, so they are masked out here; nodeId
    // refuses them beforehand and expandedNodeId evaluates them afterwards.
    switch (encoding & 0x3F) {
    case 0x00: id.numeric = u8(); break;
    case 0x01:
        id.ns = u8();
        id.numeric = u16();
        break;
    case 0x02:
        id.ns = u16();
        id.numeric = u32();
        break;
    case 0x03:
        id.ns = u16();
        id.kind = NodeId::Kind::String;
        id.bytes = string();
        break;
    case 0x04: {
        id.ns = u16();
        id.kind = NodeId::Kind::Guid;
        auto g = raw(16);
        id.bytes.assign(g.begin(), g.end());
        break;
    }
    case 0x05:
        id.ns = u16();
        id.kind = NodeId::Kind::Opaque;
        id.bytes = string();
        break;
    default: decodingFailure("unknown node id encoding");
    }
    return id;
}

NodeId Reader::nodeId()
{
    uint8_t enc = u8();
    if ((enc & 0xC0) != 0)
        decodingFailure("expanded node id where a node id belongs");
    return nodeIdBody(enc);
}

ExpandedNodeId Reader::expandedNodeId()
{
    uint8_t enc = u8();
    ExpandedNodeId e;
    e.id = nodeIdBody(enc);
    // Both optional fields stand behind the id, the URI before the server index, although the
    // index has the lower flag bit.
    if (enc & 0x80)
        e.namespaceUri = string();
    if (enc & 0x40)
        e.serverIndex = u32();
    return e;
}

QualifiedName Reader::qualifiedName()
{
    QualifiedName q;
    q.ns = u16();
    q.name = string();
    return q;
}

LocalizedText Reader::localizedText()
{
    LocalizedText t;
    uint8_t mask = u8();
    if (mask & 0x01)
        t.locale = string();
    if (mask & 0x02)
        t.text = string();
    return t;
}

// Consumes the diagnostics without keeping anything. The locale is read before the localized text
// although its mask bit is the higher one: the order on the wire is not that of the bits.
void Reader::diagnosticInfo()
{
    Depth d(*this);
    uint8_t mask = u8();
    if (mask & 0x01) u32();          // symbolic id
    if (mask & 0x02) u32();          // namespace uri
    if (mask & 0x08) u32();          // locale
    if (mask & 0x04) u32();          // localized text
    if (mask & 0x10) string();       // additional info
    if (mask & 0x20) u32();          // inner status code
    if (mask & 0x40) diagnosticInfo();
}

// Either pointer may be null when the caller only wants to get past the object. The body is not
// copied but refers to the message's bytes, and it is empty when there is none.
void Reader::extensionObject(NodeId *typeId, std::span<const uint8_t> *body)
{
    NodeId id = nodeId();
    uint8_t enc = u8();
    std::span<const uint8_t> b;
    if (enc == 0x01 || enc == 0x02) {
        int32_t n = i32();
        if (n < -1)
            decodingFailure("negative body length");
        if (n > 0)
            b = raw(static_cast<size_t>(n));
    } else if (enc != 0x00) {
        decodingFailure("unknown extension object encoding");
    }
    if (typeId)
        *typeId = std::move(id);
    if (body)
        *body = b;
}

void Reader::skipArrayOf(void (Reader::*element)())
{
    size_t n = arrayLength(1);
    for (size_t k = 0; k < n; ++k)
        (this->*element)();
}

std::vector<uint32_t> Reader::statusCodes()
{
    size_t n = arrayLength(4);
    std::vector<uint32_t> out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k)
        out.push_back(u32());
    return out;
}

namespace {

std::string guidText(std::span<const uint8_t> g)
{
    // Data1 (LE u32), Data2 (LE u16), Data3 (LE u16), Data4 (8 bytes).
    char buf[40];
    // The last byte is widened to unsigned before the shift, as shifting it by 24 within an int
    // could reach the sign bit. The bytes 78 56 34 12 give the text "12345678".
    uint32_t d1 = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<uint32_t>(g[3]) << 24);
    unsigned d2 = g[4] | (g[5] << 8), d3 = g[6] | (g[7] << 8);
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", d1, d2, d3, g[8], g[9],
                  g[10], g[11], g[12], g[13], g[14], g[15]);
    return buf;
}

}  // namespace

void Reader::builtinValue(Builtin type, Variant *v)
{
    Variant scratch;
    // A null v means "read past it": the value goes into a scratch variant and is dropped, but the
    // position moves on just the same.
    if (v == nullptr)
        v = &scratch;
    switch (type) {
    case Builtin::Null: return;
    case Builtin::Boolean: v->i = boolean() ? 1 : 0; return;
    case Builtin::SByte: v->i = static_cast<int8_t>(u8()); return;
    case Builtin::Byte: v->i = u8(); return;
    case Builtin::Int16: v->i = static_cast<int16_t>(u16()); return;
    case Builtin::UInt16: v->i = u16(); return;
    case Builtin::Int32: v->i = i32(); return;
    case Builtin::UInt32:
    case Builtin::StatusCode: v->i = u32(); return;
    case Builtin::Int64:
    case Builtin::DateTime: v->i = i64(); return;
    case Builtin::UInt64: v->u = u64(); return;
    case Builtin::Float: v->d = f32(); return;
    case Builtin::Double: v->d = f64(); return;
    case Builtin::String:
    case Builtin::ByteString:
    case Builtin::XmlElement: v->s = string(); return;
    case Builtin::Guid: v->s = guidText(raw(16)); return;
    case Builtin::NodeId: v->s = nodeIdText(nodeId()); return;
    case Builtin::ExpandedNodeId: v->s = nodeIdText(expandedNodeId().id); return;
    // Some types are reduced on the way: a qualified name loses its namespace, a localized text
    // its locale. Extension objects, nested data values and nested variants are only read past and
    // leave v unfilled.
    case Builtin::QualifiedName: v->s = qualifiedName().name; return;
    case Builtin::LocalizedText: v->s = localizedText().text; return;
    case Builtin::ExtensionObject: extensionObject(); return;
    case Builtin::DataValue: {
        Depth d(*this);
        dataValue();
        return;
    }
    case Builtin::Variant: {
        Depth d(*this);
        variant();
        return;
    }
    case Builtin::DiagnosticInfo: diagnosticInfo(); return;
    }
    decodingFailure("unknown built-in type");
}

Variant Reader::variant()
{
    Depth d(*this);
    Variant v;
    uint8_t enc = u8();
    // The low six bits are the type, 0x80 marks an array and 0x40 array dimensions. So 0x06 is a
    // single Int32, 0x86 an array of them, and 0xC6 an array with dimensions.
    uint8_t type = enc & 0x3F;
    if (type > kLastBuiltin)
        decodingFailure("unknown variant type");
    v.type = static_cast<Builtin>(type);
    if (enc & 0x80) {
        v.array = true;
        size_t n = arrayLength(type == 0 ? 0 : 1);
        // Nulls take up no bytes, so no data would stand behind such a count.
        if (type == 0 && n > 0)
            decodingFailure("array of nulls");
        v.arrayLength = static_cast<int32_t>(n);
        // The elements are decoded only to find where the array ends; the variant keeps the type
        // and the length, not the contents.
        for (size_t k = 0; k < n; ++k)
            builtinValue(v.type, nullptr);
        if (enc & 0x40) {
            size_t dims = arrayLength(4);
            for (size_t k = 0; k < dims; ++k)
                i32();
        }
    } else {
        if (enc & 0x40)
            decodingFailure("dimensions without an array");
        builtinValue(v.type, &v);
    }
    return v;
}

DataValue Reader::dataValue()
{
    Depth d(*this);
    DataValue dv;
    uint8_t mask = u8();
    if (mask & 0x01) {
        dv.hasValue = true;
        dv.value = variant();
    }
    if (mask & 0x02) dv.status = u32();
    if (mask & 0x04) dv.sourceTimestamp = i64();
    // The picoseconds of the source time follow it directly, before the server time, which is why
    // 0x10 is tested ahead of 0x08.
    if (mask & 0x10) u16();
    if (mask & 0x08) dv.serverTimestamp = i64();
    if (mask & 0x20) u16();
    return dv;
}

// --- Node id texts ----------------------------------------------------------

std::string nodeIdText(const NodeId &id)
{
    std::string out;
    // Namespace 0 is left out, and parseNodeId takes a missing "ns=" as 0, so the text leads back
    // to the same id.
    if (id.ns != 0)
        out = "ns=" + std::to_string(id.ns) + ";";
    switch (id.kind) {
    case NodeId::Kind::Numeric: return out + "i=" + std::to_string(id.numeric);
    case NodeId::Kind::String: return out + "s=" + id.bytes;
    case NodeId::Kind::Guid:
        return out + "g=" + (id.bytes.size() == 16
                                 ? guidText({reinterpret_cast<const uint8_t *>(id.bytes.data()), 16})
                                 : std::string());
    case NodeId::Kind::Opaque: return out + "b=" + base64(id.bytes);
    }
    return out;
}

namespace {

// Accepts the text only if all of it is one number that fits T; a sign, a blank or a trailing
// character fails. The width matters for namespaces: "70000" does not fit 16 bits.
template <typename T>
bool parseUnsigned(std::string_view s, T &out)
{
    if (s.empty())
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reverse of guidText: takes 36 characters, or 38 with braces, and gives the 16 bytes in wire
// order.
bool parseGuid(std::string_view s, std::string &out)
{
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    std::array<uint8_t, 16> be{};   // the GUID's bytes in text order
    size_t k = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '-')
            continue;
        int h = hexDigit(s[i]), l = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (h < 0 || l < 0 || k >= 16)
            return false;
        be[k++] = static_cast<uint8_t>(h * 16 + l);
        // Each round uses two digits, so this step comes on top of the one in the loop header.
        ++i;
    }
    // Dashes at the start of a pair are skipped wherever they stand, so this count is what refuses
    // a text with dashes in place of digits.
    if (k != 16)
        return false;
    // Data1..Data3 are little-endian on the wire.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    out.resize(16);
    // Puts the first three groups in reversed byte order: "12345678" was read as 12 34 56 78 and
    // is stored as 78 56 34 12.
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<char>(be[order[i]]);
    return true;
}

}  // namespace

bool parseNodeId(std::string_view text, NodeId &out)
{
    NodeId id;
    if (text.starts_with("ns=")) {
        // Only the first semicolon separates, so a string id may contain more of them:
        // "ns=1;s=A;B" gives the id "A;B".
        auto semi = text.find(';');
        if (semi == std::string_view::npos || !parseUnsigned(text.substr(3, semi - 3), id.ns))
            return false;
        text.remove_prefix(semi + 1);
    }
    if (text.size() < 2 || text[1] != '=')
        return false;
    std::string_view value = text.substr(2);
    switch (text[0]) {
    case 'i':
        if (!parseUnsigned(value, id.numeric))
            return false;
        break;
    case 's':
        if (value.empty())
            return false;
        id.kind = NodeId::Kind::String;
        id.bytes = value;
        break;
    case 'g':
        id.kind = NodeId::Kind::Guid;
        if (!parseGuid(value, id.bytes))
            return false;
        break;
    case 'b':
        id.kind = NodeId::Kind::Opaque;
        // Empty Base64 text decodes successfully to nothing, hence the separate test for an empty
        // id.
        if (!unbase64(value, id.bytes) || id.bytes.empty())
            return false;
        break;
    default: return false;
    }
    out = std::move(id);
    return true;
}

// --- Base64 -----------------------------------------------------------------

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64(std::string_view in)
{
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    while (i + 2 < in.size()) {
        // The cast to uint8_t stops a byte above 0x7F from being widened as a negative char, which
        // would spoil the upper bits.
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += kB64[n >> 18];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += kB64[n & 63];
        i += 3;
    }
    // One byte left over gives two characters and "==": "A" (0x41) makes n = 0x410000, whose top
    // two groups are both 16, hence "QQ==". Two bytes left over give three characters and one "=".
    if (i + 1 == in.size()) {
        uint32_t n = uint8_t(in[i]) << 16;
        out += kB64[n >> 18];
        out += kB64[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += kB64[n >> 18];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

bool unbase64(std::string_view in, std::string &out)
{
    if (in.size() % 4 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < in.size(); i += 4) {
        uint32_t n = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = in[i + k];
            int v;
            // Padding counts only in the last two places of the last group, and once it has begun
            // no other character may follow, so "QQ=A" is refused.
            if (c == '=' && i + 4 == in.size() && k >= 2) {
                v = 0;
                ++pad;
            } else {
                if (pad)
                    return false;
                const char *p = std::strchr(kB64, c);
                // strchr also finds the terminating zero of the table, so a zero character in the
                // input would pass as index 64 without this test.
                if (c == '\0' || p == nullptr)
                    return false;
                v = static_cast<int>(p - kB64);
            }
            n = (n << 6) | static_cast<uint32_t>(v);
        }
        // Each padding character takes away one byte: "QQ==" gives n = 0x410000 with pad 2, so
        // only 0x41 is stored.
        out += static_cast<char>(n >> 16);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return true;
}

}  // namespace wtc
