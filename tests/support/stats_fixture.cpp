#include "support/stats_fixture.h"

#include "db/query.h"

#include <QString>
#include <QStringList>

namespace kaldo::test {

namespace {

void run(const QString &sql)
{
    db::TQuery q;
    q.setSQL(sql);
    q.execSQL();
}

QString when(const char *ddmmyyyyhhmm)
{
    return QStringLiteral("TO_DATE('%1', 'DD/MM/YYYY HH24:MI')").arg(QLatin1String(ddmmyyyyhhmm));
}

struct Box {
    int id;                 // automation row; entry row and pre-label share it
    int line;
    const char *moment;
    const char *message;    // nullptr: registered
    int product;            // SEQUENCIAL_PRODUTO of the pre-label (0: no pre-label)
    double weight;          // registered PESO
    double weighed;         // PESO_PADRAO_REAL (0: none)
    int lot;                // separation lot of the pre-label (0: none)
};

// Product 1: "4001", standard weight 12 kg (TNE 150 g, T1 11.850, T2 11.700).
// Product 2: "1001", sold by weight.
const Box kBoxes[] = {
    {1, 1, "15/03/2024 07:00", nullptr, 1, 12.0, 12.100, 501},
    {2, 1, "15/03/2024 08:00", nullptr, 1, 12.0, 11.900, 0},
    {3, 1, "15/03/2024 23:00", nullptr, 1, 12.0, 11.840, 0},    // below T1
    {4, 1, "16/03/2024 01:00", nullptr, 1, 12.0, 12.300, 501},  // night shift, still the 15th
    {5, 1, "16/03/2024 05:59", nullptr, 1, 12.0, 11.700, 0},    // exactly T2
    {6, 1, "15/03/2024 09:00", nullptr, 2, 20.0, 0, 0},
    {7, 1, "15/03/2024 10:00", nullptr, 2, 22.5, 0, 0},
    {8, 1, "15/03/2024 09:30", "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", 2, 0, 0, 0},
    {9, 1, "15/03/2024 11:00", "ERROR_0002: Não leitura de peso na balança", 2, 0, 0, 0},
    {10, 1, "15/03/2024 12:00", "ERROR_0002: Não leitura de peso na balança", 0, 0, 0, 0},
    {11, 1, "15/03/2024 13:00", "ERROR_9992: Erro na impressão da etiqueta testeira", 0, 0, 0, 0},
    {12, 1, "15/03/2024 15:00", "ERROR_0015: Utilização de peso padrão fora do limite mínimo e máximo permitidos", 1, 0, 0, 0},
    {13, 2, "15/03/2024 14:30", nullptr, 2, 18.0, 0, 0},
    {14, 2, "15/03/2024 05:00", nullptr, 2, 30.0, 0, 0},       // production day 14/03
    {15, 2, "16/03/2024 06:00", "ERROR_0001: Não leitura de pré-etiqueta na balança", 0, 0, 0, 0},   // day 16/03
};

}  // namespace

void insertStatsFixture()
{
    run(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETROS (CODIGO_EMPRESA, HORA_INICIO_DIA) "
                       "VALUES (1, TO_DATE('30/12/1899 06:00:00', 'DD/MM/YYYY HH24:MI:SS'))"));
    for (int line : {1, 2})
        run(QStringLiteral("INSERT INTO KALDO_PCP.LINHA_PRODUCAO (ID_LINHA_PRODUCAO, CODIGO_EMPRESA, DESCRICAO) "
                           "VALUES (%1, 1, 'Linha %1')").arg(line));
    run(QStringLiteral("INSERT INTO KALDO_VEN.PRODUTO (SEQUENCIAL_PRODUTO, CODIGO_PRODUTO, DESCRICAO, PESO_LIQUIDO, "
                       "PERMITE_PESO_PADRAO, TIPO_PESO_PADRAO) VALUES (1, '4001', 'Peito padrão 12 kg', 12, 1, 'V')"));
    run(QStringLiteral("INSERT INTO KALDO_VEN.PRODUTO (SEQUENCIAL_PRODUTO, CODIGO_PRODUTO, DESCRICAO, PESO_LIQUIDO) "
                       "VALUES (2, '1001', 'Dianteiro', 20)"));
    run(QStringLiteral("INSERT INTO KALDO_PCP.LOTE_SEPARACAO (ID_LOTE_SEPARACAO, CODIGO_EMPRESA, DATA_LOTE, "
                       "SEQUENCIAL_PRODUTO, SEQUENCIA_LOTE) VALUES (501, 1, TO_DATE('15/03/2024', 'DD/MM/YYYY'), 1, 1)"));
    for (const Box &b : kBoxes) {
        const QString moment = when(b.moment);
        if (b.product != 0)
            run(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_LINHA_PRODUCAO, "
                               "ID_LOTE_SEPARACAO, DATA_CRIACAO) VALUES (%1, %2, %3, %4, %5)")
                    .arg(b.id).arg(b.product).arg(b.line)
                    .arg(b.lot ? QString::number(b.lot) : QStringLiteral("NULL"), moment));
        const bool registered = b.message == nullptr;
        if (registered)
            run(QStringLiteral("INSERT INTO KALDO_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, SEQUENCIAL_PRODUTO, PESO, "
                               "PESO_PADRAO_REAL, ID_LINHA_PRODUCAO, DATA_PRODUCAO) VALUES (%1, %2, %3, %4, %5, TRUNC(%6 - 0.25))")
                    .arg(b.id).arg(b.product).arg(b.weight, 0, 'f', 3)
                    .arg(b.weighed > 0 ? QString::number(b.weighed, 'f', 3) : QStringLiteral("NULL"))
                    .arg(b.line).arg(moment));
        run(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                           "ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_CRIACAO, MENSAGEM_ERRO) VALUES (%1, %2, %3, %4, %5, '%6')")
                .arg(b.id).arg(b.line)
                .arg(b.product ? QString::number(b.id) : QStringLiteral("NULL"),
                     registered ? QString::number(b.id) : QStringLiteral("NULL"), moment,
                     registered ? QStringLiteral("Gerado Lote Entrada") : QString::fromUtf8(b.message)));
    }
}

}  // namespace kaldo::test
