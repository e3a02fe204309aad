#include "support/pdf_text.h"

#include "support/run_program.h"

namespace kaldo::test {

QString pdfText(const QString &path)
{
    const ProgramRun r = runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (r.exitCode != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(r.err);
    return QString::fromUtf8(r.out);
}

}  // namespace kaldo::test
