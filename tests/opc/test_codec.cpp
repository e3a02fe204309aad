// The protocol code alone: node ids, endpoint URLs, value texts, and the
// decoders fed valid, cut, oversized and nested input.
#include "support.h"
#include "ua_messages.h"
#include "transport.h"
#include "values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace wtc;

namespace {

// Takes two round trips per text: text to node id and back, then node id to bytes and back. The
// atEnd() check proves that the reader consumed exactly what the writer produced, which equality
// alone would not show.
TEST(NodeIdText, ParsesFormatsAndEncodesBackAndForth)
{
    // Namespace 0 is written without a prefix, as in "i=85". In the third text only the first
    // "ns=1;s=" is syntax; the second "ns=2;s=" and the semicolon belong to the identifier. 70000
    // exceeds 16 bits and namespace 300 exceeds 8 bits, so neither fits the four-byte binary form
    // of a numeric id. "AQID" is base64 for the bytes 1, 2, 3.
    const char *texts[] = {
        "i=85",
        "ns=1;s=Line1.Data[0]",
        "ns=1;s=ns=2;s=odd; but fine",
        "ns=2;i=70000",
        "ns=300;i=7",
        "ns=3;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63",
        "ns=4;b=AQID",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        NodeId id;
        ASSERT_TRUE(parseNodeId(text, id));
        EXPECT_EQ(nodeIdText(id), text);
        Writer w;
        w.nodeId(id);
        Reader r(w.bytes());
        EXPECT_EQ(r.nodeId(), id);
        EXPECT_TRUE(r.atEnd());
    }
    NodeId g;
    // Braces and lower-case digits are accepted on input, but the text made from the id has
    // neither, so such an id does not come back letter for letter.
    ASSERT_TRUE(parseNodeId("g={72962b91-fa75-4ae6-8d28-b404dc7daf63}", g));
    EXPECT_EQ(nodeIdText(g), "g=72962B91-FA75-4AE6-8D28-B404DC7DAF63");
}

TEST(NodeIdText, RefusesWhatIsNoNodeId)
{
    // The numeric limits are probed just outside or well beyond the range: 4294967296 is 2^32, one
    // more than a 32-bit id holds, and 70000 does not fit a 16-bit namespace. An identifier must
    // follow the namespace, so "ns=1" alone fails, and "AQI" is base64 with one character short of
    // a group of four.
    for (const char *text : {"", "Line1/DTR", "ns=;s=x", "ns=1;x=3", "ns=1", "i=abc", "i=-1", "i=4294967296", "s=",
                             "ns=70000;i=1", "g=1234", "g=72962B91-FA75-4AE6-8D28-B404DC7DAF6Z", "b=@@@@", "b=AQI"}) {
        NodeId id;
        EXPECT_FALSE(parseNodeId(text, id)) << text;
    }
}

TEST(EndpointUrl, NamesHostAndPort)
{
    struct Case {
        const char *url;
        bool ok;
        const char *host;
        uint16_t port;
    };
    // The scheme is matched in any letter case, a path after the port is ignored, and the brackets
    // around an IPv6 address are not part of the host. Without a colon the port is 4840, but a
    // colon with nothing behind it is refused rather than given that default. Ports 0 and 65536
    // lie just outside the accepted range.
    const Case cases[] = {
        {"opc.tcp://127.0.0.1:4841", true, "127.0.0.1", 4841},
        {"OPC.TCP://plc-asuan:48010/UA/Server", true, "plc-asuan", 48010},
        {"opc.tcp://plc", true, "plc", 4840},
        {"opc.tcp://[::1]:4842", true, "::1", 4842},
        {"opc.tcp://", false, "", 0},
        {"opc.tcp://:4840", false, "", 0},
        {"opc.tcp://plc:", false, "", 0},
        {"opc.tcp://plc:0", false, "", 0},
        {"opc.tcp://plc:65536", false, "", 0},
        {"opc.tcp://plc:48a", false, "", 0},
        {"opc.tcp://[::1", false, "", 0},
        {"http://plc:4840", false, "", 0},
        {"plc:4840", false, "", 0},
    };
    for (const Case &k : cases) {
        Endpoint e;
        ASSERT_EQ(parseEndpointUrl(k.url, e), k.ok) << k.url;
        if (k.ok) {
            EXPECT_EQ(e.host, k.host) << k.url;
            EXPECT_EQ(e.port, k.port) << k.url;
        }
    }
}

TEST(ValueText, TextBecomesTheServersType)
{
    // The expected number stands in i for Boolean and integer types and in d for Double and Float.
    // For refused texts neither is looked at.
    struct Case {
        Builtin type;
        const char *text;
        bool ok;
        int64_t i;
        double d;
    };
    // Integers may be written as "12.0" or "1e3" because the value is whole, while "12.5" is
    // refused and not rounded. Limits are tried from both sides, such as 255 and -1 for Byte. A
    // comma works as the decimal sign, so "3,25" gives 3.25. "1e39" is a valid double but beyond
    // the largest float, about 3.4e38, and is therefore refused for Float alone.
    const Case cases[] = {
        {Builtin::Boolean, "1", true, 1, 0},
        {Builtin::Boolean, "0", true, 0, 0},
        {Builtin::Boolean, "-1", true, 1, 0},
        {Builtin::Boolean, " TRUE ", true, 1, 0},
        {Builtin::Boolean, "false", true, 0, 0},
        {Builtin::Boolean, "2", false, 0, 0},
        {Builtin::Boolean, "", false, 0, 0},
        {Builtin::Int32, "1", true, 1, 0},
        {Builtin::Int32, "+7", true, 7, 0},
        {Builtin::Int32, "12.0", true, 12, 0},
        {Builtin::Int32, "-2147483648", true, -2147483648LL, 0},
        {Builtin::Int32, "2147483648", false, 0, 0},
        {Builtin::Int32, "12.5", false, 0, 0},
        {Builtin::Int32, "1e3", true, 1000, 0},
        {Builtin::Int32, "abc", false, 0, 0},
        {Builtin::Int32, "", false, 0, 0},
        {Builtin::SByte, "-128", true, -128, 0},
        {Builtin::SByte, "128", false, 0, 0},
        {Builtin::Byte, "255", true, 255, 0},
        {Builtin::Byte, "-1", false, 0, 0},
        {Builtin::UInt16, "65535", true, 65535, 0},
        {Builtin::Int16, "-32769", false, 0, 0},
        {Builtin::UInt32, "4294967295", true, 4294967295LL, 0},
        {Builtin::UInt32, "-0", true, 0, 0},
        {Builtin::Int64, "-9223372036854775808", true, INT64_MIN, 0},
        {Builtin::Double, "3,25", true, 0, 3.25},
        {Builtin::Double, "-0.5", true, 0, -0.5},
        {Builtin::Double, "nan", false, 0, 0},
        {Builtin::Double, "1e400", false, 0, 0},
        {Builtin::Float, "1e39", false, 0, 0},
        {Builtin::Float, "0.1", true, 0, static_cast<double>(0.1f)},
        {Builtin::DateTime, "2024-01-01", false, 0, 0},
        {Builtin::Null, "1", false, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.text) + " as type " + std::to_string(static_cast<int>(k.type)));
        Variant v;
        ASSERT_EQ(valueFromText(k.type, k.text, v), k.ok);
        if (!k.ok)
            continue;
        EXPECT_EQ(v.type, k.type);
        if (k.type == Builtin::Double || k.type == Builtin::Float)
            EXPECT_EQ(v.d, k.d);
        else
            EXPECT_EQ(v.i, k.i);
    }
    // Blanks around " TRUE " are dropped above, but for a String they are content and must
    // survive.
    Variant s;
    ASSERT_TRUE(valueFromText(Builtin::String, "  as is ", s));
    EXPECT_EQ(s.s, "  as is ");
    // 2^64 - 1 does not fit the signed field i used in the table, so UInt64 is checked separately
    // through u.
    Variant big;
    ASSERT_TRUE(valueFromText(Builtin::UInt64, "18446744073709551615", big));
    EXPECT_EQ(big.u, UINT64_MAX);
}

TEST(ValueText, ValuesReadBecomeText)
{
    auto make = [](Builtin t, int64_t i = 0, double d = 0, std::string s = {}) {
        Variant v;
        v.type = t;
        v.i = i;
        v.d = d;
        v.s = std::move(s);
        return v;
    };
    // The helper fills only the signed field, so the unsigned 64-bit maximum is set by hand.
    Variant u64 = make(Builtin::UInt64);
    u64.u = UINT64_MAX;
    Variant arr = make(Builtin::Int32);
    arr.array = true;
    // A Float prints as "0.1" although the double holding it is nearer to 0.10000000149, so the
    // text must be made at float precision. Times count 100 ns steps from 1601: 116444736000000000
    // is 1970-01-01, one day adds 86400 * 10,000,000 and 1234 ms add 1234 * 10,000, giving
    // 00:00:01.234 on 2 January. The two extremes of int64 are held to the years 1601 and 9999. An
    // array gives empty text.
    const std::pair<Variant, const char *> cases[] = {
        {make(Builtin::Null), ""},
        {make(Builtin::Boolean, 1), "1"},
        {make(Builtin::Boolean, 0), "0"},
        {make(Builtin::Int32, -42), "-42"},
        {make(Builtin::UInt32, 4294967295LL), "4294967295"},
        {u64, "18446744073709551615"},
        {make(Builtin::Double, 0, 0.1), "0.1"},
        {make(Builtin::Float, 0, static_cast<double>(0.1f)), "0.1"},
        {make(Builtin::Double, 0, 3), "3"},
        {make(Builtin::String, 0, 0, "Olá"), "Olá"},
        {make(Builtin::ByteString, 0, 0, "\x01\x02\x03"), "AQID"},
        {make(Builtin::DateTime, 116444736000000000LL + 10'000'000LL * 86400 + 1234 * 10'000), "1970-01-02T00:00:01.234Z"},
        {make(Builtin::DateTime, INT64_MIN), "1601-01-01T00:00:00.000Z"},
        {make(Builtin::DateTime, INT64_MAX), "9999-12-31T23:59:59.999Z"},
        {make(Builtin::StatusCode, 0x80340000), "0x80340000"},
        {arr, ""},
    };
    for (const auto &[v, text] : cases)
        EXPECT_EQ(valueText(v), text) << text;
}

// --- Decoders -----------------------------------------------------------

void responseStart(Writer &w, uint32_t encodingId, uint32_t serviceResult = 0)
{
    w.nodeId(NodeId::num(encodingId));
    w.i64(133'000'000'000'000'000LL);
    w.u32(7);
    w.u32(serviceResult);
    w.u8(0x10);           // diagnostic info with additional info
    w.string("detail");
    w.i32(1);             // string table
    w.string("x");
    w.emptyExtensionObject();
}

// Builds a Read answer with three results, so it decodes only when three were asked for. The tests
// rely on these values and on this order.
Bytes readResponse()
{
    Writer w;
    responseStart(w, encoding::ReadResponse);
    w.i32(3);
    // Int32 with status and both time stamps, a String, a bad status only.
    w.u8(0x01 | 0x02 | 0x04 | 0x08);
    // The type byte 6 means Int32 and the 12 below means String; the array bit 0x80 is clear in
    // both, so one plain value follows.
    w.u8(6);
    w.i32(48);
    w.u32(0);
    w.i64(1000);
    w.i64(2000);
    w.u8(0x01);
    w.u8(12);
    w.string("texto");
    w.u8(0x02);
    w.u32(status::BadNodeIdUnknown);
    w.i32(0);   // diagnostic infos
    return w.take();
}

// Builds a CreateSession answer in which two endpoints both offer an anonymous token, under
// different policy ids. A client without security has to take the id from the endpoint whose
// policy is None, and the one that must not be chosen comes first.
Bytes createSessionResponse()
{
    Writer w;
    responseStart(w, encoding::CreateSessionResponse);
    w.nodeId(NodeId::num(5, 1));
    w.nodeId(NodeId::str("token", 1));
    w.f64(60000);
    w.string("nonce");
    w.nullString();
    w.i32(2);   // endpoints: one Sign with "user" tokens, one None with anonymous
    for (int e = 0; e < 2; ++e) {
        w.string("opc.tcp://127.0.0.1:4840");
        w.string("urn:server");
        w.string("urn:product");
        w.localizedText({"en", "server"});
        w.i32(0);
        w.nullString();
        w.nullString();
        w.i32(1);
        w.string("opc.tcp://127.0.0.1:4840");
        w.nullString();
        // Security mode 2 is Sign and 1 is None; the policy URI on the next line has to agree with
        // it.
        w.i32(e == 0 ? 2 : 1);
        w.string(e == 0 ? "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256" : kSecurityPolicyNone);
        w.i32(2);
        w.string(e == 0 ? "signed-anonymous" : "open-anonymous");
        // Token type 0 is anonymous; the second token, "username", has type 1.
        w.i32(0);
        w.nullString();
        w.nullString();
        w.nullString();
        w.string("username");
        w.i32(1);
        w.nullString();
        w.nullString();
        w.nullString();
        w.string("http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");
        // The signed endpoint carries the higher security level, so picking by level or by
        // position would both return the wrong policy id.
        w.u8(e == 0 ? 10 : 0);
    }
    // What follows the endpoints is an empty certificate list, a signature of two null fields and
    // the largest request size. A decoder has to read through these as well, or the cut test would
    // see short messages accepted.
    w.i32(0);
    w.nullString();
    w.nullString();
    w.u32(65536);
    return w.take();
}

// Builds a Browse answer with one result, a continuation point and one reference that leads to a
// node on another server.
Bytes browseResponse()
{
    Writer w;
    responseStart(w, encoding::BrowseResponse);
    w.i32(1);
    w.u32(0);
    w.string("cp");
    w.i32(1);
    w.nodeId(NodeId::num(35));
    w.boolean(true);
    // 0x03 selects a string identifier and 0x40 announces a server index, which comes after the
    // identifier: namespace 1, "Line1", then index 1. An index other than 0 is what makes local()
    // false.
    w.u8(0x03 | 0x40);   // expanded node id with a server index
    w.u16(1);
    w.string("Line1");
    w.u32(1);
    w.qualifiedName({1, "Line1"});
    w.localizedText({{}, "Line1"});
    w.u32(1);
    w.nodeId(NodeId::num(61));
    w.i32(0);
    return w.take();
}

// Body of the channel answer: protocol version 0, channel 11, token 3, creation time 0, a lifetime
// of 600000 ms and no nonce.
Bytes openResponse()
{
    Writer w;
    responseStart(w, encoding::OpenSecureChannelResponse);
    w.u32(0);
    w.u32(11);
    w.u32(3);
    w.i64(0);
    w.u32(600000);
    w.nullString();
    return w.take();
}

// Has no type id and no response header, unlike the service answers: just five 32-bit numbers,
// namely version, receive buffer, send buffer, message limit and chunk limit. The 8-byte message
// header is not included, since decodeAcknowledge takes the body.
Bytes acknowledge()
{
    Writer w;
    w.u32(0);
    w.u32(65536);
    w.u32(65536);
    w.u32(0);
    w.u32(0);
    return w.take();
}

// Pairs a builder of a valid message with the decoder for it. Both are plain function pointers, so
// a lambda used here cannot capture anything.
struct Decoder {
    const char *name;
    Bytes (*valid)();
    void (*decode)(std::span<const uint8_t>);
};

// A row added here is covered by the cut test below. The counts 3 and 1 must equal the number of
// results the builders write, because a differing count is itself refused.
const Decoder kDecoders[] = {
    {"Read", readResponse, [](std::span<const uint8_t> b) { Reader r(b); decodeReadResponse(r, 3); }},
    {"CreateSession", createSessionResponse,
     [](std::span<const uint8_t> b) { Reader r(b); decodeCreateSessionResponse(r); }},
    {"Browse", browseResponse, [](std::span<const uint8_t> b) { Reader r(b); decodeBrowseResponse(r, 1); }},
    {"OpenSecureChannel", openResponse,
     [](std::span<const uint8_t> b) { Reader r(b); decodeOpenSecureChannelResponse(r); }},
    {"Acknowledge", acknowledge, [](std::span<const uint8_t> b) { decodeAcknowledge(b); }},
};

// Checks the decoded fields against what the builders wrote, which the cut test does not do: that
// one only asks whether decoding succeeds.
TEST(Decoders, ValidResponsesDecode)
{
    Bytes read = readResponse();
    Reader r(read);
    std::vector<DataValue> values = decodeReadResponse(r, 3);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].value.type, Builtin::Int32);
    EXPECT_EQ(values[0].value.i, 48);
    EXPECT_EQ(values[0].sourceTimestamp, 1000);
    EXPECT_EQ(values[0].serverTimestamp, 2000);
    EXPECT_EQ(values[1].value.s, "texto");
    // The third result had only the status bit set, so no value may be reported for it.
    EXPECT_FALSE(values[2].hasValue);
    EXPECT_EQ(values[2].status, status::BadNodeIdUnknown);
    EXPECT_TRUE(r.atEnd());

    Bytes created = createSessionResponse();
    Reader c(created);
    SessionCreated s = decodeCreateSessionResponse(c);
    EXPECT_EQ(s.authenticationToken, NodeId::str("token", 1));
    EXPECT_EQ(s.anonymousPolicyId, "open-anonymous") << "the anonymous token of the None endpoint";
    EXPECT_EQ(s.revisedSessionTimeout, 60000);

    Bytes browsed = browseResponse();
    Reader b(browsed);
    std::vector<BrowseResult> refs = decodeBrowseResponse(b, 1);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].continuationPoint, "cp");
    ASSERT_EQ(refs[0].references.size(), 1u);
    EXPECT_EQ(refs[0].references[0].browseName.name, "Line1");
    EXPECT_FALSE(refs[0].references[0].nodeId.local()) << "a node of another server";
}

// Takes every length from 0 up to one byte short of the whole. The full message must decode first,
// otherwise the failures below would prove nothing. A decoder that stopped before the last field
// would accept the longest cuts and fail here, so this also shows that messages are read to their
// end.
TEST(Decoders, EveryCutOfAValidMessageFailsCleanly)
{
    for (const Decoder &d : kDecoders) {
        Bytes full = d.valid();
        ASSERT_NO_THROW(d.decode(full)) << d.name;
        for (size_t n = 0; n < full.size(); ++n) {
            // A copy of exactly n bytes, so the sanitizer sees any read beyond.
            Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_THROW(d.decode(cut), Failure) << d.name << " cut to " << n << " bytes";
        }
    }
}

TEST(Decoders, HostileLengthsAndNestingFail)
{
    // Puts a valid response header in front, so a case fails because of its results and not
    // because of what precedes them.
    auto withResults = [](auto fill) {
        Writer w;
        responseStart(w, encoding::ReadResponse);
        fill(w);
        return w.take();
    };
    struct Case {
        const char *what;
        Bytes body;
        uint32_t code;
    };
    std::vector<Case> cases;
    cases.push_back({"array length beyond the message", withResults([](Writer &w) { w.i32(0x7FFFFFFF); }),
                     status::BadDecodingError});
    // In this encoding -1 stands for a null array; -2 is no length at all.
    cases.push_back({"negative array length", withResults([](Writer &w) { w.i32(-2); }), status::BadDecodingError});
    // Well formed in itself: two empty data values and no diagnostics. It fails because the loop
    // below asks for one result.
    cases.push_back({"count other than asked", withResults([](Writer &w) {
                         w.i32(2);
                         w.u8(0);
                         w.u8(0);
                         w.i32(0);
                     }),
                     status::BadDecodingError});
    cases.push_back({"text length beyond the message", withResults([](Writer &w) {
                         w.i32(1);
                         w.u8(0x01);
                         w.u8(12);
                         w.i32(0x7FFFFFF0);
                     }),
                     status::BadDecodingError});
    // The low six bits of the type byte give the type, and 40 is above the built-in types, which
    // end at 25.
    cases.push_back({"unknown variant type", withResults([](Writer &w) {
                         w.i32(1);
                         w.u8(0x01);
                         w.u8(40);
                     }),
                     status::BadDecodingError});
    // Type 24 is a Variant inside a Variant, so one byte costs the decoder one level of recursion.
    // The limit has to stop it with its own code before the stack runs out.
    cases.push_back({"variants nested beyond reason", withResults([](Writer &w) {
                         w.i32(1);
                         w.u8(0x01);
                         for (int k = 0; k < 200; ++k)
                             w.u8(24);
                         w.u8(0);
                     }),
                     status::BadEncodingLimitsExceeded});
    // Here the recursion alternates: a data value holds a variant (0x01), which holds a data value
    // (type 23). Counting the depth of one type only within itself would not catch it.
    cases.push_back({"data values nested beyond reason", withResults([](Writer &w) {
                         w.i32(1);
                         for (int k = 0; k < 200; ++k) {
                             w.u8(0x01);
                             w.u8(23);
                         }
                         w.u8(0);
                     }),
                     status::BadEncodingLimitsExceeded});
    // 0x80 marks an array of type 6, Int32. A million elements need 4,000,000 bytes, and four
    // follow.
    cases.push_back({"array of a million elements in a short message", withResults([](Writer &w) {
                         w.i32(1);
                         w.u8(0x01);
                         w.u8(0x80 | 6);
                         w.i32(1'000'000);
                         w.i32(1);
                     }),
                     status::BadDecodingError});
    // The header is written out by hand because responseStart() always writes diagnostics that do
    // not nest.
    Writer deep;
    deep.nodeId(NodeId::num(encoding::ReadResponse));
    deep.i64(0);
    deep.u32(0);
    deep.u32(0);
    for (int k = 0; k < 200; ++k)
        deep.u8(0x40);   // inner diagnostic info, again and again
    deep.u8(0);
    cases.push_back({"diagnostics nested beyond reason", deep.take(), status::BadEncodingLimitsExceeded});
    // The service result from the header must reach the caller unchanged, instead of being
    // reported as a decoding error.
    Writer fault;
    responseStart(fault, encoding::ServiceFault, 0x80100000 /* too many operations */);
    cases.push_back({"service fault", fault.take(), 0x80100000});
    // The header is valid but the type id names a Write answer, so the Read decoder has to compare
    // the id before it takes the body as its own.
    Writer other;
    responseStart(other, encoding::WriteResponse);
    other.i32(0);
    other.i32(0);
    cases.push_back({"another service's response", other.take(), status::BadDecodingError});

    for (const Case &k : cases) {
        // The code is compared as well as the type, so a case cannot pass by failing for some
        // other reason. An exception of another type is not caught here and fails the test.
        try {
            Reader r(k.body);
            decodeReadResponse(r, 1);
            ADD_FAILURE() << k.what << ": decoded";
        } catch (const Failure &f) {
            EXPECT_EQ(f.code(), k.code) << k.what << ": " << f.what();
        }
    }
}

// A header is three letters of message kind, one letter of chunk kind and a 32-bit size that
// counts these 8 bytes too. Hence a size of 8 is the smallest possible and 7 is refused. Only the
// header is decoded here, so no body has to follow.
TEST(Chunks, HeadersOfUnknownKindOrImpossibleSizeAreRefused)
{
    struct Case {
        const char *bytes;
        uint32_t size;
        bool ok;
    };
    const Case cases[] = {
        {"MSGF", 24, true}, {"ACKF", 28, true}, {"ERRF", 16, true}, {"MSGC", 8, true}, {"OPNA", 100, true},
        {"MSGF", 7, false}, {"XYZF", 24, false}, {"MSGX", 24, false}, {"msgF", 24, false},
    };
    for (const Case &k : cases) {
        Writer w;
        for (int b = 0; b < 4; ++b)
            w.u8(static_cast<uint8_t>(k.bytes[b]));
        w.u32(k.size);
        if (k.ok)
            EXPECT_NO_THROW(decodeChunkHeader(w.bytes())) << k.bytes << " " << k.size;
        else
            EXPECT_THROW(decodeChunkHeader(w.bytes()), Failure) << k.bytes << " " << k.size;
    }
}

TEST(Chunks, LongRequestsAreSplitWithinThePeersBuffer)
{
    Bytes body(20000);
    // The bytes vary along the body, so a lost or swapped chunk changes the joined result.
    for (size_t k = 0; k < body.size(); ++k)
        body[k] = static_cast<uint8_t>(k * 7);
    uint32_t sequence = 41;
    std::vector<Bytes> chunks = encodeSecureChunks("MSG", 5, 9, &sequence, 77, body, 8192);
    // The headers of a MSG chunk take 24 bytes, which leaves at most 8168 of 8192 for the body.
    // Two chunks hold no more than 16336 of the 20000 bytes, so a third is needed.
    ASSERT_EQ(chunks.size(), 3u);
    Bytes joined;
    for (size_t k = 0; k < chunks.size(); ++k) {
        EXPECT_LE(chunks[k].size(), 8192u);
        SecureChunk c = decodeSecureChunk(chunks[k]);
        // Chunks before the last are marked 'C' and the last one 'F', which tells the receiver
        // that the request is complete.
        EXPECT_EQ(c.header.chunk, k + 1 == chunks.size() ? 'F' : 'C');
        EXPECT_EQ(c.channelId, 5u);
        EXPECT_EQ(c.tokenId, 9u);
        EXPECT_EQ(c.sequenceNumber, 41u + k);
        EXPECT_EQ(c.requestId, 77u);
        joined.insert(joined.end(), c.body.begin(), c.body.end());
    }
    EXPECT_EQ(joined, body);
    // The counter holds the next number to use: chunks 41, 42 and 43 leave it at 44. The caller
    // keeps it across requests, so numbering goes on without a gap.
    EXPECT_EQ(sequence, 44u);

    Bytes open(100);
    // An OPN chunk names its security policy in place of a token id, so it takes another header
    // path through both the encoder and the decoder.
    std::vector<Bytes> one = encodeSecureChunks("OPN", 0, 0, &sequence, 1, open, 8192);
    ASSERT_EQ(one.size(), 1u);
    SecureChunk c = decodeSecureChunk(one[0]);
    EXPECT_EQ(c.securityPolicy, kSecurityPolicyNone);
    EXPECT_EQ(c.body.size(), 100u);

    // One byte less than the size in the header states; the decoder must compare the two and not
    // just use what arrived.
    Bytes cut = one[0];
    cut.pop_back();
    EXPECT_THROW(decodeSecureChunk(cut), Failure) << "size differs from the header";
}

TEST(FileTimes, BecomeDatesInDaysSince1899)
{
    // The expected days are in UTC, so the zone is pinned and re-read before the conversion. A
    // conversion by way of local time then gives the same result on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    const opctest::Api &api = opctest::Api::get();
    // Day 0 is 1899-12-30 and 1970-01-01 is day 25569. For the second case 946728000 s / 86400 =
    // 10957.5 days, and 25569 + 10957.5 = 36526.5, the half being noon.
    const std::pair<int64_t, double> cases[] = {
        {116444736000000000LL, 25569.0},                                  // 1970-01-01 00:00
        {116444736000000000LL + 946728000LL * 10'000'000LL, 36526.5},      // 2000-01-01 12:00
        {116444736000000000LL - 25569LL * 86400 * 10'000'000LL, 0.0},     // 1899-12-30 00:00
    };
    for (auto [fileTime, days] : cases) {
        // Starts at a value no case expects, so a call that succeeds without writing the date is
        // noticed, even where 0.0 is the right answer.
        double date = -1;
        ASSERT_EQ(api.ConvertFileTimeToVBDate(&fileTime, &date), 0);
        EXPECT_NEAR(date, days, 1e-9) << fileTime;
    }
    double date;
    EXPECT_EQ(api.ConvertFileTimeToVBDate(nullptr, &date), -1);
}

}  // namespace
