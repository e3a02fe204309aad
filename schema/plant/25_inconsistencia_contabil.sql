-- KALDO_FIS: inconsistencies found by the on-line accounting checks.
--
-- While a check runs, KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.adiciona_inconsistencia
-- keeps each inconsistency among the session's pending ones; the check then
-- fails with a message containing "CTB_ONLINE". grava_inconsistencia moves
-- the pending ones into INCONSISTENCIA_CONTABILIZACAO, where the station
-- lists them; zera_inconsistencia forgets the pending ones. Both tables
-- belong to the session that wrote them (see postgresql/86_erro.sql).

CREATE TABLE KALDO_FIS.INCONSISTENCIA_CONTABILIZACAO (
    CODIGO_EMPRESA  NUMBER(4),
    DATA            DATE,
    CHAVE           VARCHAR2(100),     -- key of the accounted record
    ESPECIE         VARCHAR2(10),      -- document kind
    DOCUMENTO       VARCHAR2(30),
    DESCRICAO_ERRO  VARCHAR2(4000)
);

CREATE TABLE KALDO_FIS.INCONSISTENCIA_PENDENTE (
    CODIGO_EMPRESA  NUMBER(4),
    DATA            DATE,
    CHAVE           VARCHAR2(100),
    ESPECIE         VARCHAR2(10),
    DOCUMENTO       VARCHAR2(30),
    DESCRICAO_ERRO  VARCHAR2(4000)
);
