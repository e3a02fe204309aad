// Piece control of the raw material: where the destination asks for it, a
// box may not hold more pieces of a product than the raw material its
// order received can still give (Q_ValidarEtiqueta). Reader thread.
#include "production/thread_leitura.h"

#include "db/query.h"
#include "platform/log.h"
#include "production/campos_query.h"
#include "production/error_codes.h"
#include "production/regras_caixa.h"
#include "production/regras_producao.h"

namespace kaldo::production {

void TThreadLeitura::VerificaControlePecas()
{
    if (!vERRO.isEmpty() || FCodigoProduto.trimmed().isEmpty())
        return;
    const TControlePecas controle{utilizaControlePC, falhaControlePC_};
    // What the raw material the order received can still give; no row (the
    // item is gone) leaves nothing to box.
    const auto restante = [this] {
        db::TQuery &validar = *Q_ValidarEtiqueta;
        validar.close();
        validar.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(FCodigoProduto.trimmed());
        validar.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
            .setAsFloat(lerReal(Q_DetalhesProduto, QStringLiteral("ID_ITEM_TABELA_PCP")));
        validar.open();
        return lerReal(&validar, QStringLiteral("QUANTIDADE_PC_RESTANTE"));
    };
    const std::optional<TRejeicao> rejeicao = production::VerificaControlePecas(PecasDaLeitura(FPecas), controle, restante);
    if (!rejeicao)
        return;
    // Whether the destination controls pieces could not be read: the
    // reason goes to the log with the refusal.
    if (!controle.falhaLeitura.isEmpty()) {
        const QString motivo = QStringLiteral("Caixa recusada pelo controle de peças: ") + controle.falhaLeitura;
        Monitoragem(motivo);
        platform::logError(NomeThread(), motivo);
    }
    rejeita(*rejeicao);
}

}  // namespace kaldo::production
