-- KALDO_MAT: materials and stock movements.

CREATE TABLE KALDO_MAT.TIPO_MOVIMENTACAO (
    CODIGO_TIPO_MOVIMENTACAO  NUMBER(10)    NOT NULL PRIMARY KEY,
    CODIGO_ESPECIE            VARCHAR2(10)              -- movement species, e.g. REP reprocessing, RCL reclassification
);

-- Stock materials. A product is a material: its warehouse and its label
-- layout come from here.
CREATE TABLE KALDO_MAT.MATERIAL (
    CODIGO_MATERIAL      NUMBER(10)     NOT NULL PRIMARY KEY,
    DESCRICAO            VARCHAR2(100)  NOT NULL,
    CODIGO_ALMOXARIFADO  NUMBER(10),             -- warehouse that receives it
    ID_LAYOUT_EXP        NUMBER(10)              -- box label layout (KALDO_VEN.LAYOUT_EXP)
);
