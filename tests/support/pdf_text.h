// The text of a PDF the reports wrote, as pdftotext lays it out.
#pragma once

#include <QString>

namespace kaldo::test {

// The page texts, or "pdftotext failed: ..." so an assertion shows why.
QString pdfText(const QString &path);

}  // namespace kaldo::test
