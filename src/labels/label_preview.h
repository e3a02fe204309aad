// What a label job prints for a layout, as text and as images: the layout
// engine renders the layout (nothing is sent and the usage date is left
// alone), and the preview draws each label. Used by `kaldo label --png`
// and by the station's label window.
#pragma once

#include "labels/etiqueta.h"
#include "labels/zpl_preview.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kaldo::labels {

struct TPreviewEtiqueta {
    bool modelo = false;        // a template layout (ZPL); else a register layout
    QString resolucao;          // "1", "2", "3": the template's program that was used
    int pontosPorMm = 8;        // the resolution the images are drawn at
    QStringList textos;         // what the printer receives: one text per label
    QStringList linhas;         // register layouts sent as a label file: its lines
    std::vector<zpl::Label> etiquetas;   // one image per label, with its warnings
};

// Renders layout idLayout for the job. resolucao empty: the workstation's;
// pontosPorMm 0: the resolution's own (8, 12, 24). A register layout whose
// text is a ZPL program is drawn as ZPL; any other is drawn as its lines in
// a fixed-width font. Throws as the layout engine does (no such layout, a
// query without rows).
TPreviewEtiqueta PreviewLayout(const TEtiqueta &job, double idLayout, const QString &resolucao, int pontosPorMm,
                               const QString &dataBaseName = QStringLiteral("Data_Base"));

}  // namespace kaldo::labels
