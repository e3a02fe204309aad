-- KALDO_FIS: companies.

CREATE TABLE KALDO_FIS.EMPRESA (
    CODIGO_EMPRESA  NUMBER(4)      NOT NULL PRIMARY KEY,
    RAZAO_SOCIAL    VARCHAR2(100)  NOT NULL,   -- legal name
    SIF             VARCHAR2(20),              -- federal inspection service number, printed on labels
    LOGOTIPO        BLOB                       -- image in the reports' header (PNG, BMP or JPEG)
);
