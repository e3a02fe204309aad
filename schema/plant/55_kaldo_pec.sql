-- KALDO_PEC: livestock and slaughter, as far as the boxing line reads them:
-- the destinations of the meat and the counts of deboned and slaughtered
-- animals that piece traceability compares a product's boxes with.

-- Destinations (markets) of the meat. A sales order names one; an order
-- item without a sales order goes to the domestic destination
-- (MERCADO_INTERNO = 1, TIPO_DESTINO = 'D').
--   UTILIZA_CONTROLE_PECA        1: boxes may not hold more pieces than the raw material gave
--   MODELO_RASTREABILIDADE       N, S or B: which carcass classification results count for it
--   UTILIZA_SEPARACAO_LOTE       1: boxes are grouped into separation lots (KALDO_PCP.LOTE_SEPARACAO)
--   CONTROLE_LOTE_POR_OP         1: the lot is the whole order item (limit: its quantity in kg)
--   QTDE_MAXIMA_KG_LOTE          lot weight limit otherwise, kg
--   TEMPO_PARADA_LOTE            days without a box after which the lot is closed
--   UTILIZA_COLETA_LOTE          1: lots yield laboratory samples: the first box, the last box
--   COLETA_PRIMEIRA_CAIXA_LOTE,  and QTDE_CAIXA_COLETA_LOTE boxes spread over the lot's weight
--   COLETA_ULTIMA_CAIXA_LOTE,    (COLETA_ALEATORIA_CAIXA_LOTE = 1)
--   COLETA_ALEATORIA_CAIXA_LOTE,
--   QTDE_CAIXA_COLETA_LOTE
--   FORMATACAO_LOTE              date format of the lot label (KALDO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE)
CREATE TABLE KALDO_PEC.DESTINO_ABATE (
    ID_DESTINO_ABATE             NUMBER(10)     NOT NULL PRIMARY KEY,
    DESCRICAO                    VARCHAR2(60)   NOT NULL,
    SIGLA                        VARCHAR2(10),
    ID_FAMILIA                   NUMBER(10),
    MERCADO_INTERNO              NUMBER(1)      DEFAULT 0,
    TIPO_DESTINO                 VARCHAR2(1),              -- D domestic, E export
    UTILIZA_CONTROLE_PECA        NUMBER(1)      DEFAULT 0,
    MODELO_RASTREABILIDADE       VARCHAR2(1),
    UTILIZA_SEPARACAO_LOTE       NUMBER(1)      DEFAULT 0,
    CONTROLE_LOTE_POR_OP         NUMBER(1)      DEFAULT 0,
    QTDE_MAXIMA_KG_LOTE          NUMBER(12,3),
    TEMPO_PARADA_LOTE            NUMBER(12,6),
    UTILIZA_COLETA_LOTE          NUMBER(1)      DEFAULT 0,
    COLETA_PRIMEIRA_CAIXA_LOTE   NUMBER(1)      DEFAULT 0,
    COLETA_ULTIMA_CAIXA_LOTE     NUMBER(1)      DEFAULT 0,
    COLETA_ALEATORIA_CAIXA_LOTE  NUMBER(1)      DEFAULT 0,
    QTDE_CAIXA_COLETA_LOTE       NUMBER(5)      DEFAULT 0,
    FORMATACAO_LOTE              VARCHAR2(30)
);

-- Cattle purchase orders, slaughter lots (one slaughter day each), the
-- slaughter register of each animal and its carcass weighing with the
-- classification result (EX export, NR no restriction, ...).
CREATE TABLE KALDO_PEC.ORDEM_COMPRA_GADO (
    ID_ORDEM_COMPRA_GADO  NUMBER(10)    NOT NULL PRIMARY KEY,
    CODIGO_EMPRESA        NUMBER(4)     NOT NULL
);

CREATE TABLE KALDO_PEC.LOTE_ABATE (
    ID_LOTE_ABATE         NUMBER(10)    NOT NULL PRIMARY KEY,
    ID_ORDEM_COMPRA_GADO  NUMBER(10)    NOT NULL,
    DATA_ABATE            DATE          NOT NULL
);

CREATE INDEX KALDO_PEC.IX_LOTE_ABATE_DATA ON KALDO_PEC.LOTE_ABATE (DATA_ABATE);

CREATE TABLE KALDO_PEC.REGISTRO_ABATE (
    ID_REGISTRO_ABATE  NUMBER(12)    NOT NULL PRIMARY KEY,
    ID_LOTE_ABATE      NUMBER(10)    NOT NULL
);

CREATE INDEX KALDO_PEC.IX_REGISTRO_ABATE_LOTE ON KALDO_PEC.REGISTRO_ABATE (ID_LOTE_ABATE);

CREATE TABLE KALDO_PEC.CARCACA_PESAGEM (
    ID_CARCACA_PESAGEM       NUMBER(12)    NOT NULL PRIMARY KEY,
    ID_REGISTRO_ABATE        NUMBER(12)    NOT NULL,
    RESULTADO_CLASSIFICACAO  VARCHAR2(2),
    PESO                     NUMBER(12,3)
);

CREATE INDEX KALDO_PEC.IX_CARCACA_PESAGEM_REGISTRO ON KALDO_PEC.CARCACA_PESAGEM (ID_REGISTRO_ABATE);

-- Weighings of deboned quarters, under a deboning production order.
CREATE TABLE KALDO_PEC.PESAGEM_DESOSSA (
    ID_PESAGEM_DESOSSA  NUMBER(12)    NOT NULL PRIMARY KEY,
    ID_ORDEM_PRODUCAO   NUMBER(12)    NOT NULL,
    PESO                NUMBER(12,3),
    DATA_PESAGEM        DATE          DEFAULT SYSDATE
);

CREATE INDEX KALDO_PEC.IX_PESAGEM_DESOSSA_ORDEM ON KALDO_PEC.PESAGEM_DESOSSA (ID_ORDEM_PRODUCAO);
