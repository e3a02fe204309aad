// kaldo label --png as a layout author runs it: the real program on a demo
// plant, the image read back (size, barcode), warnings on standard error,
// bad arguments refused.
#include "support/barcode_reader.h"
#include "support/db_fixture.h"
#include "support/run_program.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using kaldo::test::ProgramRun;
using kaldo::test::runProgram;

// Runs the built program against the fixture's scratch plant and keeps the images in a folder of
// its own, which QTemporaryDir removes with the fixture.
class KaldoLabelPng : public kaldo::test::DemoPlantTest {
protected:
    // Puts the subcommand and the scratch plant's URL before args, so a test names only the
    // options it is about.
    ProgramRun label(const QStringList &args)
    {
        return runProgram(QStringLiteral(KALDO_BIN),
                          QStringList{QStringLiteral("label"), QStringLiteral("--db"), scratch->url()} + args);
    }
    QTemporaryDir dir;
};

// Streamed into the assertions, so a failure shows the exit code and both outputs of the run.
std::string shown(const ProgramRun &r)
{
    return "exit " + std::to_string(r.exitCode) + "\nout: " + r.out.toStdString() + "\nerr: " + r.err.toStdString();
}

TEST_P(KaldoLabelPng, DrawsTheDemoLabelAtTheResolutionAskedWithItsBarcodeAndNoWarnings)
{
    const QString png = dir.filePath(QStringLiteral("caixa.png"));
    const QStringList job{QStringLiteral("--layout"), QStringLiteral("1"), QStringLiteral("--param"), QStringLiteral("CODIGO_PRODUTO=1001"),
                          QStringLiteral("--param"), QStringLiteral("NUMERO_CAIXA=00000001001"), QStringLiteral("--png"), png};
    // Each width is 104 mm times the resolution: 104 x 8 = 832, 104 x 12 = 1248, 104 x 24 = 2496.
    // The passes write to the same path, so the differing widths also tell a new image from the
    // one of the pass before.
    for (const auto &[dpmm, width] : {std::pair{8, 832}, std::pair{12, 1248}, std::pair{24, 2496}}) {
        SCOPED_TRACE(dpmm);
        const ProgramRun r = label(job + QStringList{QStringLiteral("--dpmm"), QString::number(dpmm)});
        ASSERT_EQ(r.exitCode, 0) << shown(r);
        EXPECT_TRUE(r.out.isEmpty()) << shown(r);   // the ZPL only with --zpl
        EXPECT_TRUE(r.err.isEmpty()) << shown(r);   // nothing the preview does not draw
        // QImage is null when the file is absent or unreadable; the check stops the test before
        // its size is used.
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), width);
        const std::vector<kaldo::test::ReadBarcode> read = kaldo::test::readBarcodes(image);
        // Asserted rather than expected, since read[0] below needs an element.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].text, "00000001001");
    }
    // The job still holds --png; adding --zpl is what puts the label text on standard output,
    // which the runs above left empty.
    const ProgramRun z = label(job + QStringList{QStringLiteral("--zpl")});
    ASSERT_EQ(z.exitCode, 0) << shown(z);
    EXPECT_TRUE(z.out.startsWith("^XA^CI28")) << shown(z);
    EXPECT_TRUE(z.out.contains("^FD00000001001^FS")) << shown(z);
}

TEST_P(KaldoLabelPng, WhatThePreviewDoesNotDrawIsListedOnStandardErrorWithItsPlace)
{
    db->execute(QStringLiteral("INSERT INTO KALDO_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO, NOVO_LAYOUT, SQL, LAYOUT_ETIQUETA) "
                               "VALUES (90, 'COM COMANDO NAO DESENHADO', 1, 1, 'SELECT 1 UM FROM DUAL', :Z)"),
                {{QStringLiteral("Z"), QStringLiteral("^XA\n^FO10,10^GB80,40,40^FS\n^PQ2\n^XZ")}});
    const QString png = dir.filePath(QStringLiteral("l90.png"));
    const ProgramRun r = label({QStringLiteral("--layout"), QStringLiteral("90"), QStringLiteral("--png"), png});
    ASSERT_EQ(r.exitCode, 0) << shown(r);
    // Compared whole, so a second warning, for ^GB say, would fail it too. The run still succeeds
    // and writes the image.
    EXPECT_EQ(r.err, QByteArray("kaldo label: label 1: line 3, column 1: ^PQ is not drawn in the preview\n")) << shown(r);
    EXPECT_FALSE(QImage(png).isNull());
}

TEST_P(KaldoLabelPng, BadArgumentsAreRefusedWithAMessage)
{
    const QString png = dir.filePath(QStringLiteral("x.png"));
    struct Case {
        QStringList args;
        const char *message;
    };
    // The 8 of the second case is a resolution the program accepts with --png, so what is refused
    // there is the option without an image to draw.
    const Case cases[] = {
        {{QStringLiteral("--layout"), QStringLiteral("1"), QStringLiteral("--png"), png, QStringLiteral("--dpmm"), QStringLiteral("7")},
         "--dpmm is 8, 12 or 24"},
        {{QStringLiteral("--layout"), QStringLiteral("1"), QStringLiteral("--dpmm"), QStringLiteral("8")}, "--dpmm is for --png"},
        {{QStringLiteral("--layout"), QStringLiteral("1"), QStringLiteral("--zpl")}, "--zpl is for --png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramRun r = label(c.args);
        EXPECT_EQ(r.exitCode, 1) << shown(r);
        EXPECT_TRUE(r.err.contains(c.message)) << shown(r);
    }
    // The arguments are well formed, but the temporary folder has no such subfolder, so the run
    // fails at writing the file; here just a status other than 0 is asked for.
    const ProgramRun r = label({QStringLiteral("--layout"), QStringLiteral("1"), QStringLiteral("--param"), QStringLiteral("CODIGO_PRODUTO=1001"),
                                QStringLiteral("--png"), dir.filePath(QStringLiteral("no/such/folder/x.png"))});
    EXPECT_NE(r.exitCode, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("could not write the image")) << shown(r);
}

KALDO_ON_BOTH_BACKENDS(KaldoLabelPng);

}  // namespace
