-- KALDO_PCP: production planning and control.

-- Production lines. A line on an automated conveyor names its supplier
-- (Asuan, Aplipack, Torfresma); any other line reads a scale and a label reader.
CREATE TABLE KALDO_PCP.LINHA_PRODUCAO (
    ID_LINHA_PRODUCAO               NUMBER(10)     NOT NULL PRIMARY KEY,
    CODIGO_EMPRESA                  NUMBER(4)      NOT NULL,
    DESCRICAO                       VARCHAR2(60)   NOT NULL,
    ATIVA                           NUMBER(1)      DEFAULT 1 NOT NULL,
    CODIGO_ALMOXARIFADO_PRODUCAO    NUMBER(10),               -- warehouse that receives the production
    CODIGO_FABRICA                  VARCHAR2(10),             -- factory code appended to box numbers
    TIPO_PROCESSO                   VARCHAR2(2),              -- D deboning, E, M, I, T ...
    UTILIZA_ESTEIRA_AUTOMATIZADA    NUMBER(1)      DEFAULT 0 NOT NULL,
    FORNECEDOR_ESTEIRA_AUTOMAT      VARCHAR2(30),             -- Asuan, Aplipack, Torfresma or none
    HOST_AUTOMATIZACAO              VARCHAR2(100),            -- conveyor controller's address
    PORT_AUTOMATIZACAO              NUMBER(5),
    TIMEOUT_PESAGEM                 NUMBER(10),               -- milliseconds
    IMPRIME_ETIQUETA_ERRO           NUMBER(1)      DEFAULT 0,
    ID_LAYOUT_PRE_ETQ_PRODUTO       NUMBER(10),
    ID_LAYOUT_PRE_ETQ_QUANTIDADE    NUMBER(10),
    ID_LAYOUT_ETQ_ENTRADA_DESOSSA   NUMBER(10),
    ID_LAYOUT_PRE_ETQ_ERRO          NUMBER(10),
    DESATIVAR_CONTROLE_PC_PRODUZ    NUMBER(1)      DEFAULT 0,
    PERMITE_SELECIONAR_OP           NUMBER(1)      DEFAULT 0,
    LOTE_ABATE_ETIQUETA_OP_DESTINO  NUMBER(1)      DEFAULT 0,
    INFORMAR_QTDE_PECAS             NUMBER(1)      DEFAULT 0,
    POSSUI_ETAPAS_PRODUCAO          NUMBER(1)      DEFAULT 0,
    LOCALIZA_OP_SAID_PROD_CODBARRA  NUMBER(1)      DEFAULT 0,
    IDENTIFICA_PRODUTO_PRODUZIR     NUMBER(1)      DEFAULT 0,
    PERMITE_ALT_DT_IMPRES_SD_PRD    NUMBER(1)      DEFAULT 0
);

-- Terminal parameters: one row per workstation (ESTACAO, the name the plant
-- knows the computer by) and company, with its label readers, pH reader,
-- carcass classification equipment, printers and conveyor controller tags.
-- The scale columns are the defaults that a scale item may override.
CREATE TABLE KALDO_PCP.PARAMETRO_BALANCA (
    ID_PARAMETRO_BALANCA            NUMBER(10)     NOT NULL PRIMARY KEY,
    CODIGO_EMPRESA                  NUMBER(4)      NOT NULL,
    ESTACAO                         VARCHAR2(60)   NOT NULL,
    BALANCA                         VARCHAR2(60),             -- scale model when no model row is named
    -- scale
    PORTA                           VARCHAR2(100),
    BITS_SEGUNDOS                   NUMBER(7),
    BITS_DADOS                      NUMBER(2),
    BITS_PARADA                     NUMBER(2,1),
    PARIDADE                        VARCHAR2(20),             -- NENHUM, PAR, ÍMPAR, MARCA, ESPAÇO
    CONTROLE_FLUXO                  VARCHAR2(20),             -- NENHUM, HARDWARE, SOFTWARE
    ARMAZENA_BUFFER                 NUMBER(1),
    INICIO_STRING                   NUMBER(3),                -- character codes around a scale frame
    FIM_STRING                      NUMBER(3),
    TAMANHO_STRING                  NUMBER(4),
    POSICOES_PESO                   NUMBER(4),
    POSICOES_ESTAB                  NUMBER(4),
    CARACTER_ESTAB                  VARCHAR2(5),
    CARACTER_ZERADA                 VARCHAR2(5),
    MASCARA_STRING_PESO             VARCHAR2(100),
    NUMERO_DECIMAIS                 NUMBER(2),
    CASAS_DECIMAIS_ARREDONDA_PESO   NUMBER(2),
    INTERVALO_PESO                  NUMBER(10),
    QUANTIDADE_VERIFICACAO_PESO     NUMBER(4),
    VARIACAO_VERIFICACAO_PESO       NUMBER(10),
    SLEEP                           NUMBER(10),               -- milliseconds
    UTILIZA_ESTABILIZACAO_BALANCA   NUMBER(1),
    UTILIZA_ESTABILIZACAO_BALANCAO  NUMBER(1),
    -- label reader
    TIPO_LEITOR                     VARCHAR2(30),
    PORTA_LEITOR                    VARCHAR2(100),
    BITS_SEGUNDOS_LEITOR            NUMBER(7),
    BITS_DADOS_LEITOR               NUMBER(2),
    BITS_PARADA_LEITOR              NUMBER(2,1),
    PARIDADE_LEITOR                 VARCHAR2(20),
    CONTROLE_FLUXO_LEITOR           VARCHAR2(20),
    STRING_INICIO_LEITOR            VARCHAR2(20),
    STRING_FIM_LEITOR               VARCHAR2(20),
    ENVIAR_FEEDBACK_LEITOR_SERIAL   NUMBER(1),
    -- second label reader
    ATIVA_LEITOR_2                  NUMBER(1),
    TIPO_LEITOR_2                   VARCHAR2(30),
    PORTA_LEITOR_2                  VARCHAR2(100),
    BITS_SEGUNDOS_LEITOR_2          NUMBER(7),
    BITS_DADOS_LEITOR_2             NUMBER(2),
    BITS_PARADA_LEITOR_2            NUMBER(2,1),
    PARIDADE_LEITOR_2               VARCHAR2(20),
    CONTROLE_FLUXO_LEITOR_2         VARCHAR2(20),
    TAMANHO_STRING_LEITOR_2         NUMBER(4),
    STRING_INICIO_LEITOR_2          VARCHAR2(20),
    STRING_FIM_LEITOR_2             VARCHAR2(20),
    ENV_FEEDBACK_LEITOR_SERIAL_2    NUMBER(1),
    -- pH reader
    UTILIZA_LEITOR_PH               NUMBER(1),
    TIPO_LEITOR_PH                  VARCHAR2(30),
    PORTA_LEITOR_PH                 VARCHAR2(100),
    BITS_SEGUNDOS_LEITOR_PH         NUMBER(7),
    BITS_DADOS_LEITOR_PH            NUMBER(2),
    BITS_PARADA_LEITOR_PH           NUMBER(2,1),
    PARIDADE_LEITOR_PH              VARCHAR2(20),
    CONTROLE_FLUXO_LEITOR_PH        VARCHAR2(20),
    STRING_INICIO_LEITOR_PH         VARCHAR2(20),
    STRING_FIM_LEITOR_PH            VARCHAR2(20),
    TAMANHO_STRING_LEITOR_PH        NUMBER(4),
    POSICAO_INICIO_MEDICAO_PH       NUMBER(4),
    TAMANHO_MEDICAO_PH              NUMBER(4),
    NUMERO_DECIMAIS_MEDICAO_PH      NUMBER(2),
    -- carcass classification equipment
    EQUIP_CLAS_UTILIZA              NUMBER(1),
    EQUIP_CLAS_CONFIRMACAO_AUTO     NUMBER(1),
    EQUIP_CLAS_PORTA                VARCHAR2(100),
    EQUIP_CLAS_BITS_SEGUNDOS        NUMBER(7),
    EQUIP_CLAS_BITS_DADOS           NUMBER(2),
    EQUIP_CLAS_BITS_PARADA          NUMBER(2,1),
    EQUIP_CLAS_PARIDADE             VARCHAR2(20),
    EQUIP_CLAS_CONTROLE_FLUXO       VARCHAR2(20),
    EQUIP_CLAS_CARC_INI_STR         VARCHAR2(20),
    EQUIP_CLAS_CARC_FIM_STR         VARCHAR2(20),
    EQUIP_CLAS_INICIO_TOUCINHO      NUMBER(4),
    EQUIP_CLAS_TAMANHO_TOUCINHO     NUMBER(4),
    EQUIP_CLAS_INICIO_LOMBO         NUMBER(4),
    EQUIP_CLAS_TAMANHO_LOMBO        NUMBER(4),
    EQUIP_CLAS_INICIO_PCM           NUMBER(4),
    EQUIP_CLAS_TAMANHO_PCM          NUMBER(4),
    -- terminal
    UTILIZA_RFID                    NUMBER(1),
    TERMINAL_SEM_PORTA_SERIAL       NUMBER(1),
    TERMINAL_DIF                    NUMBER(1),
    TROCAR_PROD_BALANCA_ZERADA      NUMBER(1),
    USA_SPOOL_IMPRESSAO_ETIQUETA    NUMBER(1),
    PORTA_IMPRESSORA_1              VARCHAR2(200),
    PORTA_IMPRESSORA_2              VARCHAR2(200),
    RESOLUCAO_IMPRESSORA_ZEBRA      VARCHAR2(1),              -- 1: 203 dpi, 2: 300 dpi, 3: 600 dpi
    -- conveyor controller over OPC
    PLC_COMUNICACAO                 VARCHAR2(30),
    PLC_TAG_SERVER                  VARCHAR2(200),
    PLC_TAG_IDENTIFICADOR           VARCHAR2(200),
    PLC_TAG_READ_ITEM1              VARCHAR2(200),
    PLC_TAG_WRITE_ITEM1             VARCHAR2(200)
);

CREATE INDEX KALDO_PCP.IX_PARAMETRO_BALANCA_ESTACAO ON KALDO_PCP.PARAMETRO_BALANCA (ESTACAO, CODIGO_EMPRESA);

-- Lot parameters of order items.
CREATE TABLE KALDO_PCP.PARAMETRO_LOTE (
    ID_PARAMETRO_LOTE  NUMBER(10)    NOT NULL PRIMARY KEY,
    NUMERO_LOTE        VARCHAR2(30),
    OPERACAO           VARCHAR2(2)
);

-- Production orders.
CREATE TABLE KALDO_PCP.TABELA_PCP (
    ID_TABELA_PCP      NUMBER(10)   NOT NULL PRIMARY KEY,
    ID_LINHA_PRODUCAO  NUMBER(10),
    SITUACAO           VARCHAR2(1)  DEFAULT 'A' NOT NULL,    -- A active, C concluded
    DATA_PROGRAMACAO   DATE,                                 -- day the order is programmed for (null: generic order)
    PRIORIDADE         NUMBER(5),                            -- smaller first
    ORIGEM             VARCHAR2(1),                          -- null: the product line's
    ID_FAMILIA         NUMBER(10),
    DESCRICAO          VARCHAR2(100),
    OPERACAO           VARCHAR2(2)                           -- P production, RP reprocessing, RC reclassification
);

CREATE INDEX KALDO_PCP.IX_TABELA_PCP_LINHA ON KALDO_PCP.TABELA_PCP (ID_LINHA_PRODUCAO, SITUACAO);

-- Order items: one product of an order, with what the box of that product
-- carries (dates, language, lot, sex) and how much of it to produce.
CREATE TABLE KALDO_PCP.ITEM_TABELA_PCP (
    ID_ITEM_TABELA_PCP             NUMBER(10)     NOT NULL PRIMARY KEY,
    ID_TABELA_PCP                  NUMBER(10)     NOT NULL,
    SEQUENCIAL_PRODUTO             NUMBER(10)     NOT NULL,
    SITUACAO                       VARCHAR2(1)    DEFAULT 'A',  -- A active, C concluded, P paused
    PRIORIDADE_PRODUCAO            NUMBER(5),                   -- smaller first, within the order
    ID_PROCESSO                    NUMBER(10),                  -- process of the line (null: any)
    QUANTIDADE_PRODUZIR            NUMBER(12,3),
    QUANTIDADE_PRODUZIDA           NUMBER(12,3),
    PERCENTUAL_TOLERANCIA          NUMBER(5,2),                 -- % that may be produced beyond QUANTIDADE_PRODUZIR
    TIPO_UNIDADE_MEDIDA            VARCHAR2(1),                 -- U units (boxes), P weight in kg
    DIAS_VALIDADE                  NUMBER(5),                   -- null: the product's
    DATA_PRODUCAO                  DATE,                        -- production date printed instead of the day's
    DATA_ETIQUETA                  DATE,                        -- label date
    DATA_ABATE                     DATE,                        -- slaughter date
    SEXO                           VARCHAR2(1),
    ID_IDIOMA                      NUMBER(10),                  -- null: the layout's
    ID_PARAMETRO_LOTE              NUMBER(10),
    ID_ORDEM_VENDA                 NUMBER(10),                  -- null: domestic market
    ID_LAYOUT_EXP                  NUMBER(10),                  -- null: the product's layout
    ID_LAYOUT_EXP_REPROCESSO       NUMBER(10),
    TARA_EMBALAGEM                 NUMBER(12,3),                -- packaging tare programmed for the item, kg
    TARA_ORDEM_PRODUCAO            NUMBER(12,3),                -- box weight programmed for the item (0: the packaging's)
    FATOR_RASTREABILIDADE_DESOSSA  NUMBER(12,4),                -- pieces of the product per deboned unit
    UTILIZA_PALLET                 NUMBER(1)      DEFAULT 0,
    QUANTIDADE_CAIXAS_PALLET       NUMBER(5)
);

CREATE INDEX KALDO_PCP.IX_ITEM_TABELA_PCP_ORDEM ON KALDO_PCP.ITEM_TABELA_PCP (ID_TABELA_PCP, SEQUENCIAL_PRODUTO);

-- Production periods of an order: started at DATA_INICIO, ended at
-- DATA_FIM (null while it runs). SITUACAO is the period's state as
-- production control records it; with production control on, the station
-- takes only orders that run in state S (the company's default order) or
-- A or S (programmed orders), see KALDO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.
CREATE TABLE KALDO_PCP.HISTORICO_HORAS_TABELA_PCP (
    ID_HISTORICO_HORAS_TABELA_PCP  NUMBER(12)    NOT NULL PRIMARY KEY,
    ID_TABELA_PCP                  NUMBER(10)    NOT NULL,
    DATA_INICIO                    DATE          NOT NULL,
    DATA_FIM                       DATE,
    SITUACAO                       VARCHAR2(1),
    USUARIO                        VARCHAR2(60)
);

CREATE INDEX KALDO_PCP.IX_HISTORICO_HORAS_TABELA_PCP ON KALDO_PCP.HISTORICO_HORAS_TABELA_PCP (ID_TABELA_PCP);

-- Deboning production orders of an order (their weighings are
-- KALDO_PEC.PESAGEM_DESOSSA).
CREATE TABLE KALDO_PCP.ORDEM_PRODUCAO (
    ID_ORDEM_PRODUCAO  NUMBER(12)    NOT NULL PRIMARY KEY,
    ID_TABELA_PCP      NUMBER(10)    NOT NULL
);

CREATE INDEX KALDO_PCP.IX_ORDEM_PRODUCAO_TABELA ON KALDO_PCP.ORDEM_PRODUCAO (ID_TABELA_PCP);

-- Composition families: the products of group ID_GRUPO_PRODUTO are made of
-- the same raw material as the products of the groups ID_GRUPO_COMPOSICAO
-- and the products SEQUENCIAL_PRODUTO listed here (one of the two per row).
CREATE TABLE KALDO_PCP.FAMILIA_COMPOSICAO_PRODUTO (
    ID_FAMILIA_COMPOSICAO_PRODUTO  NUMBER(10)    NOT NULL PRIMARY KEY,
    ID_GRUPO_PRODUTO               NUMBER(10)    NOT NULL,
    ID_GRUPO_COMPOSICAO            NUMBER(10),
    SEQUENCIAL_PRODUTO             NUMBER(10)
);

CREATE INDEX KALDO_PCP.IX_FAMILIA_COMPOSICAO_GRUPO ON KALDO_PCP.FAMILIA_COMPOSICAO_PRODUTO (ID_GRUPO_PRODUTO);

-- The station's keys. A sequence SQ_<NAME> feeds the columns ID_<NAME> and
-- <NAME> (SQ_LOTE_ENTRADA: ID_LOTE_ENTRADA; SQ_NUMERO_CAIXA: NUMERO_CAIXA,
-- its number before the factory code). Every one starts at 10001, above
-- the keys that seed rows (the demo plant's, from 9001) are written with,
-- so the station's rows never run into them.
CREATE SEQUENCE KALDO_PCP.SQ_NUMERO_CAIXA START WITH 10001 INCREMENT BY 1 NOCACHE;
CREATE SEQUENCE KALDO_PCP.SQ_LOTE_ENTRADA START WITH 10001 INCREMENT BY 1 NOCACHE;
CREATE SEQUENCE KALDO_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE START WITH 10001 INCREMENT BY 1 NOCACHE;
CREATE SEQUENCE KALDO_PCP.SQ_LOTE_SEPARACAO START WITH 10001 INCREMENT BY 1 NOCACHE;
CREATE SEQUENCE KALDO_PCP.SQ_PRODUCAO_AUTOMATICA START WITH 10001 INCREMENT BY 1 NOCACHE;
