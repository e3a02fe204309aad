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
    ID_EMBALAGEM            NUMBER(10)                 -- packaging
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
