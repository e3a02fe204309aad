// libFuzzer target: the ZPL renderer of the label preview fed any text.
// The first byte chooses the resolution (8, 12 or 24 dots per mm); the
// rest is the label text, as UTF-8 (invalid sequences become U+FFFD, as
// a layout read from the database would never hold them).
//
// render() throws nothing, and every image it makes stays within the
// largest label it draws: an escaping exception, a sanitizer report, an
// image beyond the bounds or a field box beyond ZPL's reach is a finding.
#include "labels/zpl_preview.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zpl = kaldo::labels::zpl;

namespace {

void verifica(bool regra)
{
    if (!regra)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);   // text needs the fonts of a GUI application
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int dpmm = zpl::kResolutions[data[0] % 3];
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const std::vector<zpl::Label> labels = zpl::render(text, dpmm);
    for (const zpl::Label &l : labels) {
        verifica(l.image.width() <= zpl::kMaxWidthMm * dpmm);
        verifica(l.image.height() <= zpl::kMaxLengthMm * dpmm);
        verifica(l.warnings.size() <= 201);
    }
    return 0;
}
