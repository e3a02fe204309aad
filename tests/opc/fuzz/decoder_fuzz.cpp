// libFuzzer target: every decoder of the OPC client fed any bytes. A
// decoder may refuse the input with wtc::Failure; anything else (a crash,
// a sanitizer report, another exception) is a finding.
#include "ua_messages.h"
#include "values.h"

#include <cstddef>
#include <cstdint>

using namespace wtc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t which = data[0];
    std::span<const uint8_t> in(data + 1, size - 1);
    try {
        Reader r(in);
        switch (which % 10) {
        case 0: {
            SecureChunk c = decodeSecureChunk(in);
            (void)c;
            break;
        }
        case 1: decodeAcknowledge(in); break;
        case 2: (void)decodeErrorMessage(in); break;
        case 3: decodeOpenSecureChannelResponse(r); break;
        case 4: decodeCreateSessionResponse(r); break;
        case 5: decodeActivateSessionResponse(r); break;
        case 6: decodeBrowseResponse(r, which / 10 % 4, which & 0x80 ? encoding::BrowseNextResponse : encoding::BrowseResponse); break;
        case 7:
            for (const DataValue &v : decodeReadResponse(r, which / 10 % 8))
                (void)valueText(v.value);
            break;
        case 8: decodeWriteResponse(r, which / 10 % 4); break;
        case 9: {
            Variant v = r.variant();
            (void)valueText(v);
            NodeId id;
            (void)parseNodeId(std::string_view(reinterpret_cast<const char *>(in.data()), in.size()), id);
            break;
        }
        }
    } catch (const Failure &) {
    }
    return 0;
}
