-- Label layouts built register by register, and the box-number rule.

-- One output line of a register layout per register, in ORDEM order.
CREATE TABLE KALDO_VEN.LAYOUT_EXP_REGISTRO (
    ID_LAYOUT_EXP_REGISTRO  NUMBER(10)  NOT NULL PRIMARY KEY,
    ID_LAYOUT_EXP           NUMBER(10)  NOT NULL,
    ORDEM                   NUMBER(5)   NOT NULL,
    FIXO                    NUMBER(1)   DEFAULT 0        -- 1: fields padded to their TAMANHO
);
CREATE INDEX KALDO_VEN.IX_LAYOUT_EXP_REGISTRO_LAYOUT ON KALDO_VEN.LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP);

-- Fields of a register. TIPO: V the value of the data query's column named
-- by CONTEUDO, U the same holding UTF-16 text as hexadecimal digits (the
-- label then goes straight to the printer), anything else the constant
-- text CONTEUDO. FORMATO: TO_CHAR format of number and date columns.
CREATE TABLE KALDO_VEN.LAYOUT_EXP_CAMPO (
    ID_LAYOUT_EXP_CAMPO     NUMBER(10)      NOT NULL PRIMARY KEY,
    ID_LAYOUT_EXP_REGISTRO  NUMBER(10)      NOT NULL,
    ORDEM                   NUMBER(5)       NOT NULL,
    NOME                    VARCHAR2(60),
    TIPO                    VARCHAR2(1),
    FORMATO                 VARCHAR2(60),
    TAMANHO                 NUMBER(5),
    CONTEUDO                VARCHAR2(4000),
    ELIMINA_ESPACO_VAZIO    NUMBER(1)       DEFAULT 0    -- 1: trim instead of padding
);
CREATE INDEX KALDO_VEN.IX_LAYOUT_EXP_CAMPO_REGISTRO ON KALDO_VEN.LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_REGISTRO);

-- How a company numbers its boxes: KALDO_PCP.SQ_NUMERO_CAIXA formatted with
-- FORMATO_NUMERO_CAIXA (null: eight digits), followed by the line's factory
-- code in three digits when IMPRIME_EMPRESA = 1.
CREATE TABLE KALDO_PCP.PARAMETRO_NUMERO_ETIQUETA (
    CODIGO_EMPRESA          NUMBER(4)       NOT NULL PRIMARY KEY,
    FORMATO_NUMERO_CAIXA    VARCHAR2(30),
    IMPRIME_EMPRESA         NUMBER(1)       DEFAULT 0
);

-- The layout generation: one row, raised by the backend's triggers
-- (postgresql/ and sqlite/61_layout_geracao.sql) at every change of a
-- layout (LAYOUT_EXP but its usage date, LAYOUT_EXP_REGISTRO,
-- LAYOUT_EXP_CAMPO), in the transaction that makes it. A label keeps its
-- layout between labels while the generation read with its data query is
-- the one the layout was read with (docs/labels.md, "A label keeps its
-- layout").
CREATE TABLE KALDO_VEN.LAYOUT_EXP_GERACAO (
    GERACAO                 NUMBER(18)      NOT NULL
);
