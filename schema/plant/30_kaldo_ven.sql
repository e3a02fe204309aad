-- KALDO_VEN: products and label layouts.

CREATE TABLE KALDO_VEN.PRODUTO (
    SEQUENCIAL_PRODUTO      NUMBER(10)     NOT NULL PRIMARY KEY,
    CODIGO_PRODUTO          VARCHAR2(20)   NOT NULL,   -- code read from the line (up to 9 digits)
    DESCRICAO               VARCHAR2(100)  NOT NULL,
    DIAS_VALIDADE           NUMBER(5),                 -- shelf life in days
    CALCULA_VALIDADE_SOBRE  VARCHAR2(1),               -- shelf life counted from: E (or null) label date, otherwise slaughter date
    PESO_LIQUIDO            NUMBER(12,3),              -- standard net weight, kg
    PESO_BRUTO              NUMBER(12,3),              -- standard gross weight, kg
    TARA_PRODUCAO           NUMBER(12,3),              -- box tare on the production grid, kg (0: the box's own)
    ID_EMBALAGEM            NUMBER(10),                -- packaging (KALDO_VEN.EMBALAGEM)
    ID_LINHA                NUMBER(10),                -- product line (KALDO_VEN.LINHA)
    CODIGO_MATERIAL         NUMBER(10),                -- the product as stock material (KALDO_MAT.MATERIAL)
    ID_GRUPO_PRODUTO        NUMBER(10),                -- product group (piece traceability of deboning)
    PERMITE_PESO_PADRAO     NUMBER(1)      DEFAULT 0,  -- 1: may be registered at its standard weight
    TIPO_PESO_PADRAO        VARCHAR2(1),               -- V: standard weight within a band around PESO_LIQUIDO
    VARIACAO_PESO_PADRAO_MINIMO  NUMBER(12,3),         -- the band below and above PESO_LIQUIDO, kg
    VARIACAO_PESO_PADRAO_MAXIMO  NUMBER(12,3),
    LIMITE_MINIMO_PESO      NUMBER(12,3),              -- net weight limits, kg (0 or null: from PESO_BRUTO)
    LIMITE_MAXIMO_PESO      NUMBER(12,3),
    QTD_MINIMA_PECAS        NUMBER(5),                 -- pieces in a box
    QTD_MAXIMA_PECAS        NUMBER(5),
    TIPO_CLASSIFICACAO      VARCHAR2(3),               -- CCO: hanging carcass product (trolley and hanger tare)
    UTILIZA_GANCHEIRA       NUMBER(1)      DEFAULT 0,
    TARA_CARRETILHA         NUMBER(12,3),              -- trolley and hanger tare, kg (0 or null: the company's)
    TARA_GANCHEIRA          NUMBER(12,3),
    DIAS_CONGELAMENTO       NUMBER(5)                  -- days from production to the freezing date
);

CREATE UNIQUE INDEX KALDO_VEN.UK_PRODUTO_CODIGO ON KALDO_VEN.PRODUTO (CODIGO_PRODUTO);

-- The product as production planning describes it.
CREATE TABLE KALDO_VEN.PRODUTO_PCP (
    SEQUENCIAL_PRODUTO  NUMBER(10)     NOT NULL PRIMARY KEY,
    DESCRICAO           VARCHAR2(100)  NOT NULL
);

-- Label layouts. A template layout (NOVO_LAYOUT = 1) fills the placeholders
-- of a ZPL program, one per printer resolution, from the columns of its SQL;
-- any other layout builds its text from the registers and fields of
-- KALDO_VEN.LAYOUT_EXP_REGISTRO / LAYOUT_EXP_CAMPO (plant/60_labels.sql).
CREATE TABLE KALDO_VEN.LAYOUT_EXP (
    ID_LAYOUT_EXP           NUMBER(10)     NOT NULL PRIMARY KEY,
    DESCRICAO               VARCHAR2(100)  NOT NULL,
    DATA_UTILIZACAO         DATE,                      -- last time a label was printed with it
    PREFIXO                 VARCHAR2(30),
    EXTENSAO                VARCHAR2(10),
    TIPO                    VARCHAR2(2),
    ID_IDIOMA               NUMBER(10),
    SQL                     CLOB,                      -- data query; named parameters filled from the label job
    ATIVO                   NUMBER(1)      DEFAULT 1,  -- 0 or null: register layouts refuse to print
    NOVO_LAYOUT             NUMBER(1)      DEFAULT 0,  -- 1: template layout
    LAYOUT_ETIQUETA         CLOB,                      -- ZPL template, 203 dpi
    LAYOUT_ETIQUETA_300DPI  CLOB,                      -- ZPL template, 300 dpi
    LAYOUT_ETIQUETA_600DPI  CLOB                       -- ZPL template, 600 dpi
);

-- Product lines; ORIGEM is the origin of the products of the line when
-- their order names none (P production, E, M, I, T).
CREATE TABLE KALDO_VEN.LINHA (
    ID_LINHA   NUMBER(10)     NOT NULL PRIMARY KEY,
    DESCRICAO  VARCHAR2(60)   NOT NULL,
    ORIGEM     VARCHAR2(1)
);

-- Packaging of a product. A box weighs PESO; inside it QUANTIDADE_EMBALAGEM
-- collective bags of EMBALAGEM_COLETIVA kg each and, per piece, a wrapper
-- of EMBALAGEM_INDIVIDUAL kg (KALDO_VEN.PESO_BRUTO_PRODUTO adds them up). A
-- packaging with a plastic inner packaging (UTILIZA_EMBALAGEM_PLASTICA = 1)
-- prints the box weight in the gross weight and deducts only the plastic.
CREATE TABLE KALDO_VEN.EMBALAGEM (
    ID_EMBALAGEM                NUMBER(10)     NOT NULL PRIMARY KEY,
    DESCRICAO                   VARCHAR2(60)   NOT NULL,
    PESO                        NUMBER(12,3),
    UTILIZA_EMBALAGEM_PLASTICA  NUMBER(1)      DEFAULT 0,
    PESO_EMBALAGEM_PLASTICA     NUMBER(12,3),
    QUANTIDADE_EMBALAGEM        NUMBER(5),
    EMBALAGEM_INDIVIDUAL        NUMBER(12,4),
    EMBALAGEM_COLETIVA          NUMBER(12,4)
);

-- Sales orders, as far as production needs them: where the goods go.
CREATE TABLE KALDO_VEN.ORDEM_VENDA (
    ID_ORDEM_VENDA    NUMBER(10)     NOT NULL PRIMARY KEY,
    CODIGO_EMPRESA    NUMBER(4),
    ID_DESTINO_ABATE  NUMBER(10)                -- KALDO_PEC.DESTINO_ABATE
);
