-- KALDO: the host system's own objects.

-- Installation-wide settings: one row, read one column at a time.
CREATE TABLE KALDO.CONFIG_KALDO (
    UTILIZA_RENDIMENTO  NUMBER(1) DEFAULT 0     -- 1: production is reported against yield
);

-- Values staged for an IN clause of a later query; each caller empties and
-- fills its own key (9: production order resolution). On PostgreSQL the rows
-- are private to the session, as in the host's database (postgresql/80_session.sql).
CREATE TABLE KALDO.CLAUSULA_IN (
    CHAVE     NUMBER,
    NUMERO    NUMBER,
    DATA      DATE,
    CARACTER  VARCHAR2(4000)
);

CREATE INDEX KALDO.IX_CLAUSULA_IN_CHAVE ON KALDO.CLAUSULA_IN (CHAVE);
