// TF_ProcessarContabilizacaoInconsistencia: the inconsistencies that the
// on-line accounting checks recorded, listed for the operator, who can
// print them. Opened by the error dialog (TF_Erro) only.
#pragma once

#include "dialogs/f_global_form5.h"

#include <memory>

class QToolButton;

namespace kaldo::report {
class TReport;
}

namespace kaldo::dialogs {

class TDBGrid;
class TDataSetModel;
class TQueryDataSet;

class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    static const QString kInconsistenciaSql;

    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget *parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    QToolButton *B_Imprime = nullptr;
    TQueryDataSet *Q_Inconsistencia = nullptr;
    TDataSetModel *DS_Inconsistencia = nullptr;
    TDBGrid *cxGrid1 = nullptr;
    std::unique_ptr<report::TReport> Relatorio;

    QString sEmpresaContabil;
    QString sPeriodoContabil;
    // The report's header labels, filled before each printing.
    QString pplbEmpresa;
    QString pplbPeriodo;

    void B_ImprimeClick();

protected:
    void retranslate() override;

private:
    void FormCreate();
    void RelatorioBeforePrint();
    void buildReport();
};

}  // namespace kaldo::dialogs
