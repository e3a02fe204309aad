-- The automated production station: who may run which line, the companies'
-- production parameters, the workstation's scales, the processes of a line,
-- and the rows the station writes (entry lots, pre-labels, the automation log).

-- Companies the session may work with.
CREATE TABLE KALDO.EMPRESAS_PERMITIDAS (
    CODIGO_EMPRESA  NUMBER(4)  NOT NULL
);

-- Database users registered for a production line (USUARIO as the session's
-- USER gives it).
CREATE TABLE KALDO_PCP.USUARIO_LINHA_PRODUCAO (
    ID_LINHA_PRODUCAO  NUMBER(10)    NOT NULL,
    USUARIO            VARCHAR2(60)  NOT NULL
);

CREATE INDEX KALDO_PCP.IX_USUARIO_LINHA_PRODUCAO ON KALDO_PCP.USUARIO_LINHA_PRODUCAO (ID_LINHA_PRODUCAO, USUARIO);

-- Production parameters of a company.
CREATE TABLE KALDO_PCP.PARAMETROS (
    CODIGO_EMPRESA                 NUMBER(4)      NOT NULL PRIMARY KEY,
    PRODUCAO                       NUMBER(10),               -- movement type of production
    REPROCESSAMENTO                NUMBER(10),
    RECLASSIFICACAO                NUMBER(10),
    MIUDOS                         NUMBER(10),
    DESOSSA                        NUMBER(10),
    HORA_INICIO_DIA                DATE,                     -- time of day the production day begins
    ATUALIZA_TARA_EMBALAGEM        NUMBER(1)      DEFAULT 0,
    INFORMAR_LAYOUT_REPROCESSO     NUMBER(1)      DEFAULT 0,
    IMPRESSAO_AUTOMATICA_PRODUCAO  NUMBER(1)      DEFAULT 0,
    IMPRESSAO_AUTOMATICA_MIUDOS    NUMBER(1)      DEFAULT 0,
    IMPRESSAO_AUTOMATICA_TENDAL    NUMBER(1)      DEFAULT 0,
    SQL_CARNE_COM_OSSO             VARCHAR2(2000),
    UTILIZA_ESTOCAGEM_PRODUCAO     NUMBER(1)      DEFAULT 0,
    UTILIZA_ESTOCAGEM_MIUDOS       NUMBER(1)      DEFAULT 0,
    TIPO_MOV_INDUSTRIALIZADO       NUMBER(10),
    TARA_CARRETILHA                NUMBER(12,3),
    TARA_GANCHEIRA                 NUMBER(12,3),
    DESMONTAR_PALLET_LER_ETQ_EXP   NUMBER(1)      DEFAULT 0,
    IMPRIME_LOTE_ABATE_TESTEIRA    NUMBER(1)      DEFAULT 0,
    UTILIZA_CONTROLE_PARADAS       NUMBER(1)      DEFAULT 0,
    ID_MOTIVO_ESTORNO              NUMBER(10),
    ID_TABELA_PCP                  NUMBER(10),               -- the company's default production order
    UTILIZA_CONTROLE_PRODUCAO      NUMBER(1)      DEFAULT 0  -- 1: only orders started in production control
);

-- Livestock parameters of a company (EU-enabled slaughter).
CREATE TABLE KALDO_PEC.PARAMETROS (
    CODIGO_EMPRESA  NUMBER(4)  NOT NULL PRIMARY KEY,
    HABILITADO_UE   NUMBER(1)
);

-- Scale models.
CREATE TABLE KALDO_PCP.BALANCA (
    ID_BALANCA                  NUMBER(10)     NOT NULL PRIMARY KEY,
    DESCRICAO                   VARCHAR2(60),
    NOME_MODELO_BALANCA         VARCHAR2(60),
    ROTINA                      VARCHAR2(5),              -- G: generic scale routine
    FORMA_ENVIO_PESO            VARCHAR2(5),
    POSICAO_INICIO_SEQ_PESAGEM  NUMBER(4),
    TAMANHO_SEQ_PESAGEM         NUMBER(4)
);

-- Scales of a workstation; the item's settings override the workstation's.
CREATE TABLE KALDO_PCP.PARAMETRO_BALANCA_ITEM (
    ID_PARAMETRO_BALANCA_ITEM      NUMBER(10),
    ID_PARAMETRO_BALANCA           NUMBER(10)     NOT NULL,
    ID_BALANCA                     NUMBER(10),
    PADRAO                         NUMBER(1),                -- 1 (or null): the default scale
    PORTA                          VARCHAR2(100),
    BITS_SEGUNDOS                  NUMBER(7),
    BITS_DADOS                     NUMBER(2),
    BITS_PARADA                    NUMBER(2,1),
    PARIDADE                       VARCHAR2(20),
    CONTROLE_FLUXO                 VARCHAR2(20),
    ARMAZENA_BUFFER                NUMBER(1),
    INICIO_STRING                  NUMBER(3),
    FIM_STRING                     NUMBER(3),
    TAMANHO_STRING                 NUMBER(4),
    POSICOES_PESO                  NUMBER(4),
    POSICOES_ESTAB                 NUMBER(4),
    CARACTER_ESTAB                 VARCHAR2(5),
    CARACTER_ZERADA                VARCHAR2(5),
    MASCARA_STRING_PESO            VARCHAR2(100),
    NUMERO_DECIMAIS                NUMBER(2),
    CASAS_DECIMAIS_ARREDONDA_PESO  NUMBER(2),
    INTERVALO_PESO                 NUMBER(10),
    QUANTIDADE_VERIFICACAO_PESO    NUMBER(4),
    VARIACAO_VERIFICACAO_PESO      NUMBER(10),
    SLEEP                          NUMBER(10),
    UTILIZA_ESTABILIZACAO_BALANCA  NUMBER(1),
    FORMA_ENVIO_PESO               VARCHAR2(5),
    POSICAO_INICIO_SEQ_PESAGEM     NUMBER(4),
    TAMANHO_SEQ_PESAGEM            NUMBER(4),
    COMANDO_LEITURA_BALANCA        VARCHAR2(60),
    PROTOCOLO_CAPTURA_PESO         VARCHAR2(30),
    COMUNICACAO                    VARCHAR2(30),             -- S: serial port, I: network (IP)
    DETECTAR_PORTA_SERIAL          NUMBER(1),
    IP                             VARCHAR2(100),
    IP_PORTA                       NUMBER(5),
    TAMANHO_BUFFER                 NUMBER(6)
);

CREATE INDEX KALDO_PCP.IX_PARAMETRO_BALANCA_ITEM ON KALDO_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA);

-- Production processes and the processes of each line.
CREATE TABLE KALDO_PCP.PROCESSO (
    ID_PROCESSO      NUMBER(10)    NOT NULL PRIMARY KEY,
    DESCRICAO        VARCHAR2(60)  NOT NULL,
    PESAGEM_ENTRADA  VARCHAR2(1),                          -- A automatic, M manual
    PESAGEM_SAIDA    VARCHAR2(1)
);

CREATE TABLE KALDO_PCP.LINHA_PRODUCAO_PROCESSO (
    ID_LINHA_PRODUCAO_PROCESSO  NUMBER(10)   NOT NULL PRIMARY KEY,
    ID_LINHA_PRODUCAO           NUMBER(10)   NOT NULL,
    ID_PROCESSO                 NUMBER(10)   NOT NULL,
    SEQUENCIA                   NUMBER(5),
    AGRUPAR                     NUMBER(5),                  -- processes of a line with the same value are siblings
    IMPRIMIR_ETIQUETA           NUMBER(1)    DEFAULT 0,
    CODIGO_ALMOXARIFADO         NUMBER(10)
);

-- Pre-labels: the label a box carries from boxing to the station.
CREATE TABLE KALDO_PCP.PRE_ETIQUETA (
    ID_PRE_ETIQUETA       NUMBER(12)     NOT NULL PRIMARY KEY,
    SEQUENCIAL_PRODUTO    NUMBER(10),
    ID_LINHA_PRODUCAO     NUMBER(10),
    ID_TABELA_PCP         NUMBER(10),
    ID_LOTE_ENTRADA       NUMBER(12),                       -- the box made from it (null: not used yet)
    ID_LOTE_SEPARACAO     NUMBER(12),                       -- separation lot (KALDO_PCP.LOTE_SEPARACAO)
    ID_ALFA               VARCHAR2(20),                     -- the key an Aplipack reader reads
    PESO_LIQUIDO          NUMBER(12,3),
    TARA                  NUMBER(12,3),
    QUANTIDADE            NUMBER(6),                        -- pieces printed at boxing
    PECAS                 NUMBER(6),                        -- pieces weighed at the station
    SEQUENCIA_ETIQUETA    NUMBER(10),                       -- position of the box in its separation lot
    AMOSTRA               VARCHAR2(1)    DEFAULT 'N',       -- S: the box is a laboratory sample
    AMOSTRA_AUTOMATICA    NUMBER(1)      DEFAULT 0,         -- 1: chosen as sample by the station
    USER_SEPARACAO_AMOSTRA  VARCHAR2(60),
    DATA_SEPARACAO_AMOSTRA  DATE,
    DATA_COLETA_AMOSTRA   DATE,                             -- the sample was collected
    ULTIMA_ETIQUETA_LOTE  NUMBER(1)      DEFAULT 0,         -- 1: last box of its lot
    DATA_CRIACAO          DATE           DEFAULT SYSDATE
);

CREATE INDEX KALDO_PCP.IX_PRE_ETIQUETA_ORDEM ON KALDO_PCP.PRE_ETIQUETA (ID_TABELA_PCP, SEQUENCIAL_PRODUTO);
CREATE INDEX KALDO_PCP.IX_PRE_ETIQUETA_LOTE ON KALDO_PCP.PRE_ETIQUETA (ID_LOTE_SEPARACAO);
CREATE INDEX KALDO_PCP.IX_PRE_ETIQUETA_ALFA ON KALDO_PCP.PRE_ETIQUETA (ID_ALFA);
-- Q_PreEtiqueta looks for the pre-labels of a production day.
CREATE INDEX KALDO_PCP.IX_PRE_ETIQUETA_DIA ON KALDO_PCP.PRE_ETIQUETA (TRUNC(DATA_CRIACAO));

-- Separation lots: the boxes of a product and production day that a
-- destination wants grouped into lots of limited weight, with samples.
-- SEQUENCIA_LOTE numbers the lots of a day, whatever their product.
CREATE TABLE KALDO_PCP.LOTE_SEPARACAO (
    ID_LOTE_SEPARACAO   NUMBER(12)     NOT NULL PRIMARY KEY,
    CODIGO_EMPRESA      NUMBER(4),
    DATA_LOTE           DATE,
    SEQUENCIAL_PRODUTO  NUMBER(10),
    SEQUENCIA_LOTE      NUMBER(5),
    PESO_LIMITE_LOTE    NUMBER(12,3),                       -- kg
    PESO_PRODUZIDO      NUMBER(12,3),                       -- kg attached so far
    TOTAL_AMOSTRAS      NUMBER(5),                          -- samples the lot must yield
    SITUACAO            VARCHAR2(1)    DEFAULT 'A'          -- A open, F closed
);

CREATE INDEX KALDO_PCP.IX_LOTE_SEPARACAO_DATA ON KALDO_PCP.LOTE_SEPARACAO (DATA_LOTE, SEQUENCIAL_PRODUTO);
-- One number per lot, day and company: stations that open lots at the same
-- time serialise on the lot table (separacao_lote.cpp); this is the
-- backstop. The company is part of it so that lots another program of the
-- plant numbered per company are still accepted.
CREATE UNIQUE INDEX KALDO_PCP.UK_LOTE_SEPARACAO_SEQUENCIA ON KALDO_PCP.LOTE_SEPARACAO (DATA_LOTE, SEQUENCIA_LOTE, CODIGO_EMPRESA);

-- Entry lots: one row per registered box.
CREATE TABLE KALDO_PCP.LOTE_ENTRADA (
    ID_LOTE_ENTRADA            NUMBER(12)     NOT NULL PRIMARY KEY,
    NUMERO_CAIXA               VARCHAR2(30),
    DATA_PRODUCAO              DATE,
    SEQUENCIAL_PRODUTO         NUMBER(10),
    PESO                       NUMBER(12,3),             -- net weight, kg
    TIPO_MOVIMENTO             NUMBER(10),
    ESPECIE_MOVIMENTO          VARCHAR2(5),
    DATA_VALIDADE              DATE,
    QUANTIDADE                 NUMBER(6),
    TIPO_EMBALAGEM             VARCHAR2(2),
    TARA_TOTAL                 NUMBER(12,3),
    ESTORNO                    NUMBER(1)      DEFAULT 0,
    SEGUNDA_VIA                NUMBER(1)      DEFAULT 0,
    REPROCESSAMENTO            NUMBER(1)      DEFAULT 0,
    REIMPRESSAO                NUMBER(1)      DEFAULT 0,
    PRODUCAO                   NUMBER(1)      DEFAULT 1,
    LIBERADO                   NUMBER(1)      DEFAULT 0,
    CODIGO_ALMOXARIFADO        NUMBER(10),
    TARA_EMBALAGEM             NUMBER(12,3),
    TARA_CAIXA                 NUMBER(12,3),
    DATA_ETIQUETA              DATE,
    USUARIO_CRIACAO            VARCHAR2(60),
    ID_IDIOMA                  NUMBER(5),
    DATA_IMPRESSA              DATE,
    SEXO                       VARCHAR2(1),
    ORIGEM                     VARCHAR2(1),
    NOME_TERMINAL              VARCHAR2(60),
    ID_TABELA_PCP              NUMBER(10),
    ID_ITEM_TABELA_PCP         NUMBER(10),
    ID_PARAMETRO_LOTE          NUMBER(10),
    ID_LINHA_PRODUCAO          NUMBER(10),
    CODIGO_SIF                 NUMBER(10),
    UTILIZA_PROCESSO_PRODUCAO  NUMBER(1)      DEFAULT 0,
    PESO_RECIPIENTE            NUMBER(12,3)   DEFAULT 0,
    QTDE_VARA                  NUMBER(6)      DEFAULT 0,
    TARA_TOTAL_VARA            NUMBER(12,3)   DEFAULT 0,
    ID_ORDEM_VENDA             NUMBER(10),
    DATA_ABATE                 DATE,
    PESO_PADRAO_REAL           NUMBER(12,3),
    ID_PROCESSO                NUMBER(10)
);

CREATE INDEX KALDO_PCP.IX_LOTE_ENTRADA_NUMERO_CAIXA ON KALDO_PCP.LOTE_ENTRADA (NUMERO_CAIXA);
CREATE INDEX KALDO_PCP.IX_LOTE_ENTRADA_ORDEM ON KALDO_PCP.LOTE_ENTRADA (ID_TABELA_PCP, SEQUENCIAL_PRODUTO);
-- What an order item's boxes add up to (their count or weight), asked at
-- every box of the item: the item's production rows and the columns the
-- count and the sum read are all in the index, so the check never reads
-- the table's rows.
CREATE INDEX KALDO_PCP.IX_LOTE_ENTRADA_ITEM ON KALDO_PCP.LOTE_ENTRADA (ID_ITEM_TABELA_PCP, PRODUCAO, SEQUENCIAL_PRODUTO, PESO);

-- The automation log: one row per box the station registered or rejected.
CREATE TABLE KALDO_PCP.PRODUCAO_AUTOMATICA (
    ID_PRODUCAO_AUTOMATICA  NUMBER(12)      NOT NULL PRIMARY KEY,
    ID_LINHA_PRODUCAO       NUMBER(10),
    ID_PRE_ETIQUETA         NUMBER(12),
    ID_LOTE_ENTRADA         NUMBER(12),
    DATA_PRODUCAO           DATE,
    DATA_CRIACAO            DATE            DEFAULT SYSDATE,
    USUARIO_CRIACAO         VARCHAR2(60),
    STRING_PLC              VARCHAR2(200),
    MENSAGEM_ERRO           VARCHAR2(1000),           -- "Gerado Lote Entrada" or the rejection text
    ID_TABELA_PCP           NUMBER(10),
    ORIGEM_AUTOMATICA       NUMBER(1)       DEFAULT 1
);

CREATE INDEX KALDO_PCP.IX_PRODUCAO_AUTOMATICA_DATA ON KALDO_PCP.PRODUCAO_AUTOMATICA (DATA_CRIACAO);
-- The grid shows one day of the log (TRUNC(DATA_CRIACAO) = :DATA_CRIACAO),
-- and after a box only its rows above a key (the key is the second
-- column, so such a refresh seeks to the new rows instead of reading the
-- day); the box cycle asks whether a pre-label already made a box.
CREATE INDEX KALDO_PCP.IX_PRODUCAO_AUTOMATICA_DIA ON KALDO_PCP.PRODUCAO_AUTOMATICA (TRUNC(DATA_CRIACAO), ID_PRODUCAO_AUTOMATICA);
-- Statistics of a line and period (src/stats/): one line's rows of the
-- period without reading the other lines'.
CREATE INDEX KALDO_PCP.IX_PRODUCAO_AUTOMATICA_LINHA ON KALDO_PCP.PRODUCAO_AUTOMATICA (ID_LINHA_PRODUCAO, DATA_CRIACAO);
CREATE INDEX KALDO_PCP.IX_PRODUCAO_AUTOMATICA_PRE_ETQ ON KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRE_ETIQUETA);
-- A pre-label becomes one registered box at most, whichever station reads
-- it: one "Gerado Lote Entrada" row per pre-label (rejections are not
-- indexed: the expression is Null for them).
CREATE UNIQUE INDEX KALDO_PCP.UX_PRODUCAO_AUTOMATICA_CAIXA ON KALDO_PCP.PRODUCAO_AUTOMATICA
    (CASE WHEN MENSAGEM_ERRO = 'Gerado Lote Entrada' THEN ID_PRE_ETIQUETA END);
