// The error-code report (ppRListError): every code of Q_ListError with its
// description and sample reading strings, on Letter paper, shown in the
// report preview. One instance per station window: the company logo is
// read from the database at most once in the window's life.
#pragma once

#include "dialogs/report.h"
#include "production/error_codes.h"

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kaldo::dialogs {
class TF_Preview;
}

namespace kaldo::production {

class TRelatorioListaErros {
public:
    using TCarregaLogo = std::function<std::unique_ptr<QImage>()>;

    // carregaLogo: how the logo is read (empty: session::LogotipoEmpresa).
    explicit TRelatorioListaErros(TCarregaLogo carregaLogo = {});
    TRelatorioListaErros(const TRelatorioListaErros &) = delete;
    TRelatorioListaErros &operator=(const TRelatorioListaErros &) = delete;

    // Reopens the code list.
    void AbreListaErros();
    // Before every printing: loads the logo when the image is visible and
    // has not been loaded yet; a failure leaves the image empty.
    void ppRListErrorBeforePrint();

    // btnTabelaErrosClick: reopens the list and shows the report in a
    // preview window owned by `dono`, released afterwards (also when
    // showing fails). aoMostrar, when given, runs once the preview is
    // showing (tests close it from there).
    void Mostrar(QWidget *dono, const std::function<void(dialogs::TF_Preview &)> &aoMostrar = {});

    report::TReport ppRListError;
    std::vector<TLinhaListaErro> linhas;   // the open Q_ListError
    bool imagemVisivel = true;
    bool logoCarregado = false;
    QImage logo;

    static const QString kTitulo;
    static const QString kSistema;

private:
    void montaRelatorio();
    TCarregaLogo carregaLogo_;
    int totalPaginas_ = 0;
    bool contandoPaginas_ = false;
};

}  // namespace kaldo::production
