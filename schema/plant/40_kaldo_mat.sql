-- KALDO_MAT: materials and stock movements.

CREATE TABLE KALDO_MAT.TIPO_MOVIMENTACAO (
    CODIGO_TIPO_MOVIMENTACAO  NUMBER(10)    NOT NULL PRIMARY KEY,
    CODIGO_ESPECIE            VARCHAR2(10)              -- movement species, e.g. REP reprocessing, RCL reclassification
);
